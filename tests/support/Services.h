// The operating-system services of the tests, for either build: the real ones
// of this build, or the real ones but for the stand-ins a test puts in place.
#pragma once
#include <string>
#include <utility>

#include "platform/Services.h"
#include "platform/System.h"

namespace keldo::test {

// This build's real services, one set for the whole test run.
inline platform::Services RealServices() {
    static const platform::SystemServices real;
    return real.Get();
}

// A system whose program folder is the one a test chooses (where the
// settings file and the help are looked for); everything else as inner has it.
class ProgramFolderSystem : public platform::ForwardingSystem {
public:
    ProgramFolderSystem(platform::System& inner, std::string folder)
        : ForwardingSystem(inner), m_folder(std::move(folder)) {}
    std::string ProgramDirectory() override { return m_folder; }

private:
    std::string m_folder;
};

// The real services but for the ones a test puts in their place.
struct ServicesWith {
    platform::Files* files = nullptr;
    platform::Processes* processes = nullptr;
    platform::Registry* registry = nullptr;
    platform::System* system = nullptr;
    operator platform::Services() const {
        const platform::Services real = RealServices();
        return {files ? *files : real.files, processes ? *processes : real.processes,
                registry ? *registry : real.registry, system ? *system : real.system};
    }
};

}  // namespace keldo::test
