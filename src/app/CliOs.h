// The services the command line runs on: the real ones, but for the parts of
// the system a command line has no business with.
#pragma once
#include <string>

#include "platform/Services.h"

namespace keldo {

// The command line is no second copy of the windowed program, so it never
// takes the running-copy lock, and it opens no documents.
class CliSystem final : public platform::ForwardingSystem {
public:
    explicit CliSystem(platform::System& real) : ForwardingSystem(real) {}
    bool ShellOpen(const std::string&) override { return false; }
    bool AcquireSingleInstance() override { return true; }
    // A system that is no Windows (Linux) reaches Windows games under Wine,
    // which says it is an NT system: code files are checked as for that one.
    int WindowsPlatformId() override {
        const int id = ForwardingSystem::WindowsPlatformId();
        return id < 0 ? kPlatformNt : id;
    }
    static constexpr int kPlatformNt = 2;
};

// This build's services, with the command line's own system part.
class CliServices {
public:
    explicit CliServices(const std::string& winePrefix) : m_real(winePrefix), m_system(m_real.Get().system) {}
    platform::Services Get() {
        const platform::Services real = m_real.Get();
        return {real.files, real.processes, real.registry, m_system};
    }

private:
    platform::SystemServices m_real;
    CliSystem m_system;
};

// The platform identifier for a --host-os name; ok false for an unknown name.
int PlatformIdFor(const std::string& name, bool& ok);

}  // namespace keldo
