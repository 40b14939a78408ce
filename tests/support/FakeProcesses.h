// A made-up process list whose memory is a map of bytes, for faults a real
// process will not show on demand: an open refused, a write that stops part
// way, a game that goes away between two passes.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace keldo::test {

class FakeProcesses : public platform::Processes {
public:
    std::vector<platform::ProcessEntry> processes;
    std::map<std::uint64_t, std::uint8_t> memory;  // every process shares it
    long openError = 0;                 // what every open answers (0: it opens)
    std::uint64_t failFrom = ~0ull;     // writes stop before this address
    int listCalls = 0, openCalls = 0, writeCalls = 0, rangesCalls = 0, liveHandles = 0;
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
    long ProcessOpen(std::uint32_t id, std::unique_ptr<platform::ProcessMemory>& process) override {
        ++openCalls;
        opened.push_back(id);
        process.reset();
        if (openError) return openError;
        process = std::make_unique<Memory>(*this, id);
        return 0;
    }
    std::string ProcessErrorText(long code) override { return "fake error " + std::to_string(code); }

private:
    class Memory : public platform::ProcessMemory {
    public:
        Memory(FakeProcesses& os, std::uint32_t id) : m_os(os), m_id(id) { ++m_os.liveHandles; }
        ~Memory() override { --m_os.liveHandles; }
        long Write(std::uint64_t address, const std::uint8_t* bytes, std::size_t count, std::size_t& done) override {
            ++m_os.writeCalls;
            for (done = 0; done < count; ++done) {
                if (address + done >= m_os.failFrom) return 299;  // ERROR_PARTIAL_COPY
                m_os.memory[address + done] = bytes[done];
            }
            return 0;
        }
        long Read(std::uint64_t address, std::uint8_t* bytes, std::size_t count, std::size_t& done) override {
            for (done = 0; done < count; ++done) {
                const auto it = m_os.memory.find(address + done);
                bytes[done] = it == m_os.memory.end() ? 0 : it->second;
            }
            return 0;
        }
        long WriteRanges(const std::vector<platform::MemoryRange>& ranges, std::size_t& failed) override {
            ++m_os.rangesCalls;
            return ProcessMemory::WriteRanges(ranges, failed);
        }
        bool Alive() override {
            for (const std::uint32_t id : m_os.ended)
                if (id == m_id) return false;
            return true;
        }

    private:
        FakeProcesses& m_os;
        std::uint32_t m_id;
    };
};

}  // namespace keldo::test
