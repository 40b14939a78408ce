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
class CliOs final : public platform::ForwardingOs {
public:
    CliOs(platform::Os& real, int platformId) : ForwardingOs(real), m_platformId(platformId) {}
    int WindowsPlatformId() override { return m_platformId; }
    bool ShellOpen(const std::string&) override { return false; }
    bool AcquireSingleInstance() override { return true; }

private:
    int m_platformId;
};

// The platform identifier for a --host-os name; ok false for an unknown name.
int PlatformIdFor(const std::string& name, bool& ok);

}  // namespace keldo
