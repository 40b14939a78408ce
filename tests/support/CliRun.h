// The keldo command line run as a real process: what it printed on stdout and
// stderr and how it ended.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/TestSupport.h"

namespace keldo::test {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs keldo with the arguments (shell words); prefix goes before the command
// line (an environment setting, a limit, another user).
inline CliRun RunKeldo(const std::string& args, const std::string& prefix = {}) {
    TempDir errDir;
    const std::string errFile = errDir.File("stderr");
    const std::string cmd = prefix + std::string(KELDO_CLI_PATH) + " " + args + " 2>" + errFile;
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadBytes(errFile);
    return r;
}

}  // namespace keldo::test
