// The operating-system services, handed to what uses them: the forms get them
// from the program, the command line makes its own, a test puts its stand-ins
// in place of the ones whose faults it injects.
#pragma once
#include <memory>

#include "platform/Files.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/System.h"

namespace keldo::platform {

struct Services {
    Files& files;
    Processes& processes;
    Registry& registry;
    System& system;
};

// The implementations of this build (win32 or posix).
std::unique_ptr<Files> CreateFiles();
std::unique_ptr<Processes> CreateProcesses();
std::unique_ptr<Registry> CreateRegistry();
std::unique_ptr<System> CreateSystem();

// This build's own services, for as long as the object lives.
class SystemServices {
public:
    SystemServices()
        : m_files(CreateFiles()), m_processes(CreateProcesses()), m_registry(CreateRegistry()),
          m_system(CreateSystem()) {}
    Services Get() const { return {*m_files, *m_processes, *m_registry, *m_system}; }

private:
    std::unique_ptr<Files> m_files;
    std::unique_ptr<Processes> m_processes;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<System> m_system;
};

}  // namespace keldo::platform
