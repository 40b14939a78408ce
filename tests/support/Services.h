// The operating-system services of the tests, for either build: the real ones
// of this build, or the real ones but for the stand-ins a test puts in place.
#pragma once
#include "platform/Services.h"

namespace keldo::test {

// This build's real services, one set for the whole test run.
inline platform::Services RealServices() {
    static const platform::SystemServices real;
    return real.Get();
}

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
