// A made-up process list whose memory is a map of bytes, for faults a real
// process will not show on demand: an open refused, a write that stops part
// way, a game that goes away between two passes.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/KeldoError.h"
#include "platform/Processes.h"

namespace keldo::test {

class FakeProcesses : public platform::Processes {
public:
    std::vector<platform::ProcessEntry> processes;
    std::map<std::uint64_t, std::uint8_t> memory;  // every process shares it
    long openError = 0;                 // the system's code every open fails with (0: it opens)
    std::uint64_t failFrom = ~0ull;     // writes stop before this address
    std::uint64_t readFailFrom = ~0ull; // reads fail from this address on (memory not mapped)
    std::vector<platform::ProcessModule> modules;  // what every process has loaded
    long modulesError = 0;              // the system's code listing the modules fails with (0: the list)
    int pointerWidth = 8;
    std::vector<long> refusing;         // ids whose open fails with 5 (access denied)
    // Runs after every write call: the game writing in between, a protection undoing a write.
    std::function<void(FakeProcesses&)> afterWrite;
    int listCalls = 0, openCalls = 0, writeCalls = 0, rangesCalls = 0, liveHandles = 0;
    int readRangesCalls = 0, modulesCalls = 0;
    std::vector<std::uint32_t> opened;  // ids, in order
    std::vector<std::uint32_t> ended;   // processes that have gone (their handles say so)

    void AddProcess(std::uint32_t id, std::vector<std::string> executables) {
        processes.push_back({id, std::move(executables)});
    }
    // The process goes: it leaves the list and its open handles see it gone.
    void End(std::uint32_t id) {
        ended.push_back(id);
        std::erase_if(processes, [id](const platform::ProcessEntry& e) { return e.id == id; });
    }
    // Puts bytes into the memory, a value of width bytes least significant first.
    void Put(std::uint64_t address, std::uint64_t value, int width = 8) {
        for (int i = 0; i < width; ++i) memory[address + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::string Bytes(std::uint64_t address, std::size_t n) const {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            const auto it = memory.find(address + i);
            if (it == memory.end()) {
                out += "..";
                continue;
            }
            out += hex[it->second >> 4];
            out += hex[it->second & 15];
        }
        return out;
    }

    std::vector<platform::ProcessEntry> ProcessList() override {
        ++listCalls;
        return processes;
    }
    std::unique_ptr<platform::ProcessMemory> ProcessOpen(std::uint32_t id) override {
        ++openCalls;
        opened.push_back(id);
        if (openError) throw KeldoError(kErrPathAccess, "open refused", openError);
        for (const long refused : refusing)
            if (refused == static_cast<long>(id)) throw KeldoError(kErrPermissionDenied, "access denied", 5);
        return std::make_unique<Memory>(*this, id);
    }
    std::string ProcessErrorText(long code) override { return "fake error " + std::to_string(code); }

private:
    class Memory : public platform::ProcessMemory {
    public:
        Memory(FakeProcesses& os, std::uint32_t id) : m_os(os), m_id(id) { ++m_os.liveHandles; }
        ~Memory() override { --m_os.liveHandles; }
        void Write(std::uint64_t address, const std::uint8_t* bytes, std::size_t count) override {
            ++m_os.writeCalls;
            for (std::size_t done = 0; done < count; ++done) {
                if (address + done >= m_os.failFrom) throw PartialCopy();
                m_os.memory[address + done] = bytes[done];
            }
        }
        void Read(std::uint64_t address, std::uint8_t* bytes, std::size_t count) override {
            for (std::size_t done = 0; done < count; ++done) {
                if (address + done >= m_os.readFailFrom) throw PartialCopy();
                const auto it = m_os.memory.find(address + done);
                bytes[done] = it == m_os.memory.end() ? 0 : it->second;
            }
        }
        void WriteRanges(const std::vector<platform::MemoryRange>& ranges) override {
            ++m_os.rangesCalls;
            try {
                ProcessMemory::WriteRanges(ranges);
            } catch (...) {
                if (m_os.afterWrite) m_os.afterWrite(m_os);
                throw;
            }
            if (m_os.afterWrite) m_os.afterWrite(m_os);
        }
        void ReadRanges(const std::vector<platform::MemoryReadRange>& ranges) override {
            ++m_os.readRangesCalls;
            ProcessMemory::ReadRanges(ranges);
        }
        std::vector<platform::ProcessModule> Modules() override {
            ++m_os.modulesCalls;
            if (m_os.modulesError) throw KeldoError(kErrPathAccess, "no module list", m_os.modulesError);
            return m_os.modules;
        }
        int PointerWidth() override { return m_os.pointerWidth; }
        bool Alive() override {
            for (const std::uint32_t id : m_os.ended)
                if (id == m_id) return false;
            return true;
        }

    private:
        static KeldoError PartialCopy() { return KeldoError(kErrPathAccess, "partial copy", 299); }  // ERROR_PARTIAL_COPY
        FakeProcesses& m_os;
        std::uint32_t m_id;
    };
};

}  // namespace keldo::test
