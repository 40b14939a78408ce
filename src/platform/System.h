// The program and the system it runs on: its folder, the family of Windows,
// the Windows folder, the shell, and the running-copy lock.
#pragma once
#include <string>

namespace keldo::platform {

class System {
public:
    virtual ~System() = default;
    // Folder that holds the program, without a trailing separator.
    [[nodiscard]] virtual std::string ProgramDirectory() = 0;
    // Platform identifier of the Windows version record (0 Win32s, 1 Windows 9x,
    // 2 NT family); -1 when the system is not Windows at all.
    [[nodiscard]] virtual int WindowsPlatformId() = 0;
    // Windows folder without trailing "\", empty when there is none (on Linux,
    // the drive_c/windows folder of the Wine prefix, when there is one).
    [[nodiscard]] virtual std::string WindowsDirectory() = 0;
    // Opens a document with its associated program; true when that worked.
    [[nodiscard]] virtual bool ShellOpen(const std::string& path) = 0;
    // True when this is the only running copy; the lock is held until exit.
    [[nodiscard]] virtual bool AcquireSingleInstance() = 0;
};

// Passes every call on to another System: a stand-in derives from it and
// overrides only what it changes.
class ForwardingSystem : public System {
public:
    explicit ForwardingSystem(System& inner) : m_inner(inner) {}
    std::string ProgramDirectory() override { return m_inner.ProgramDirectory(); }
    int WindowsPlatformId() override { return m_inner.WindowsPlatformId(); }
    std::string WindowsDirectory() override { return m_inner.WindowsDirectory(); }
    bool ShellOpen(const std::string& path) override { return m_inner.ShellOpen(path); }
    bool AcquireSingleInstance() override { return m_inner.AcquireSingleInstance(); }

protected:
    System& Inner() { return m_inner; }

private:
    System& m_inner;
};

}  // namespace keldo::platform
