// An operating system with a made-up process list whose memory is a map of
// bytes, for faults a real process will not show on demand: an open refused,
// a write that stops part way. Everything else goes to the real services.
// Installing it makes platform::Sys() answer with it until the object goes.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Os.h"

namespace keldo::test {

class FakeProcessOs : public platform::ForwardingOs {
public:
    FakeProcessOs() : ForwardingOs(*RealOs()), m_real(RealOs()) { platform::SetSys(this); }
    ~FakeProcessOs() override { platform::SetSys(nullptr); }
    FakeProcessOs(const FakeProcessOs&) = delete;
    FakeProcessOs& operator=(const FakeProcessOs&) = delete;

    std::vector<platform::ProcessEntry> processes;
    std::map<std::uint64_t, std::uint8_t> memory;  // every process shares it
    long openError = 0;                 // what every open answers (0: it opens)
    std::uint64_t failFrom = ~0ull;     // writes stop before this address
    int listCalls = 0, openCalls = 0, writeCalls = 0, liveHandles = 0;
    std::vector<std::uint32_t> opened;  // ids, in order
    std::vector<std::uint32_t> accesses;

    void AddProcess(std::uint32_t id, std::vector<std::string> executables) {
        processes.push_back({id, std::move(executables)});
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
    long ProcessOpen(std::uint32_t id, std::uint32_t access, std::unique_ptr<platform::ProcessMemory>& process) override {
        ++openCalls;
        opened.push_back(id);
        accesses.push_back(access);
        process.reset();
        if (openError) return openError;
        process = std::make_unique<Memory>(*this);
        return 0;
    }
    std::string ProcessErrorText(long code) override { return "fake error " + std::to_string(code); }

private:
    class Memory : public platform::ProcessMemory {
    public:
        explicit Memory(FakeProcessOs& os) : m_os(os) { ++m_os.liveHandles; }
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

    private:
        FakeProcessOs& m_os;
    };

    static std::shared_ptr<platform::Os> RealOs() {
        static const std::shared_ptr<platform::Os> real(platform::CreateOs());
        return real;
    }
    std::shared_ptr<platform::Os> m_real;
};

}  // namespace keldo::test
