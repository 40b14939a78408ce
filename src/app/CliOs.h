// The services the command line runs on: the real ones, with the family of
// Windows the user asked to check for.
#pragma once
#include <memory>
#include <string>

#include "platform/Os.h"

namespace keldo {

// The real services with the family of Windows the user asked to check for.
// The command line is no second copy of the windowed program, so it never
// takes the running-copy lock.
class CliOs final : public platform::Os {
public:
    CliOs(platform::Os& real, int platformId) : m_real(real), m_platformId(platformId) {}
    std::string AnsiToUtf8(std::string_view a) override { return m_real.AnsiToUtf8(a); }
    bool Utf8ToAnsi(std::string_view u, std::string& out) override { return m_real.Utf8ToAnsi(u, out); }
    platform::PathKind Stat(const std::string& p) override { return m_real.Stat(p); }
    std::string ReadFileBytes(const std::string& p, std::size_t max) override { return m_real.ReadFileBytes(p, max); }
    void ReplaceFileBytes(const std::string& p, std::string_view b) override { m_real.ReplaceFileBytes(p, b); }
    std::string ProgramDirectory() override { return m_real.ProgramDirectory(); }
    int WindowsPlatformId() override { return m_platformId; }
    std::string WindowsDirectory() override { return m_real.WindowsDirectory(); }
    bool ShellOpen(const std::string&) override { return false; }
    bool AcquireSingleInstance() override { return true; }
    long RegistryOpen(std::uint32_t root, const std::string& subkey, std::uint32_t access,
                      std::unique_ptr<platform::RegistryKey>& key) override {
        return m_real.RegistryOpen(root, subkey, access, key);
    }

private:
    platform::Os& m_real;
    int m_platformId;
};

// The platform identifier for a --host-os name; ok false for an unknown name.
int PlatformIdFor(const std::string& name, bool& ok);

}  // namespace keldo
