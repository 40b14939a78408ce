// The operating-system services, handed to what uses them: the forms get them
// from the program, the command line makes its own, a test puts its stand-ins
// in place of the ones whose faults it injects.
#pragma once
#include <memory>
#include <string>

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

// Where the Windows games are on a system that runs them under Wine (Linux):
// the Wine prefix WINEPREFIX names, else ~/.wine; empty on Windows, and where
// neither is set. The command line may name another (--prefix), which is
// handed to the services below; nothing else reads the environment for it.
std::string DefaultWinePrefix();

// The implementations of this build (win32 or posix). winePrefix is the Wine
// prefix the games run in (a drive letter's files, the Windows folder, the
// registry); the Windows build has the system's own and ignores it. The
// registry writes its files through files.
std::unique_ptr<Files> CreateFiles(const std::string& winePrefix = DefaultWinePrefix());
std::unique_ptr<Processes> CreateProcesses();
std::unique_ptr<Registry> CreateRegistry(Files& files, const std::string& winePrefix = DefaultWinePrefix());
std::unique_ptr<System> CreateSystem(const std::string& winePrefix = DefaultWinePrefix());

// This build's own services, for as long as the object lives.
class SystemServices {
public:
    explicit SystemServices(const std::string& winePrefix = DefaultWinePrefix())
        : m_files(CreateFiles(winePrefix)), m_processes(CreateProcesses()),
          m_registry(CreateRegistry(*m_files, winePrefix)), m_system(CreateSystem(winePrefix)) {}
    Services Get() const { return {*m_files, *m_processes, *m_registry, *m_system}; }

private:
    std::unique_ptr<Files> m_files;
    std::unique_ptr<Processes> m_processes;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<System> m_system;
};

}  // namespace keldo::platform
