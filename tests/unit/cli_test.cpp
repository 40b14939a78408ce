// The keldo command line, run as a real process on real code files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/TestSupport.h"

namespace keldo {
namespace {

// The outcome of one run: status stays -1 when the shell could not be started or the program did
// not exit normally, and out holds standard output only.
struct CliRun {
    int status;
    std::string out;
};

// Runs the built program through the shell with args appended as they are, so callers quote their
// own paths; error output goes to /dev/null, leaving standard output as the only text a test
// compares.
CliRun Keldo(const std::string& args) {
    const std::string cmd = std::string(KELDO_CLI_PATH) + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    CliRun r{-1, {}};
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Each argument list, the empty one included, must be refused as a usage error with exit code 2;
// the list is streamed into the failure message to name the case.
TEST(Cli, UsageErrorsExitWithTwo) {
    for (const char* args : {"", "open x.kld", "show", "show a.kld --host-os WIN10", "show a.kld --bogus"})
        EXPECT_EQ(Keldo(args).status, 2) << args;
}

TEST(Cli, RefusedFilesPrintTheirMessagesAsJson) {
    test::TempDir dir;
    const std::string comments = dir.File("comments.kld");
    test::WriteBytes(comments, "' only a comment\r\n");
    CliRun r = Keldo("show --json " + comments);
    EXPECT_EQ(r.status, 1);
    // A file with only a comment line is found but refused with exit code 1; the JSON is compared
    // byte for byte, trailing newline included, so every header field must still appear, empty or
    // 0.
    EXPECT_EQ(r.out,
              "{\"format\": null, \"target\": null, \"accepted\": false, \"messages\": [{\"text\": "
              "\"コードファイルではありません\", \"title\": \"形式エラー\", \"icon\": \"exclamation\"}], "
              "\"header\": {\"TargetFileName\": \"\", \"TargetProcessName\": \"\", \"TargetRegistryKey\": \"\", "
              "\"ChecksumAddress\": \"\", \"TimeStamp\": \"\", \"SleepTime\": 0}, \"data_lines\": [], \"window\": null}\n");

    // A missing file also exits with 1, checked only by its message.
    r = Keldo("show " + dir.File("missing.kld"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ファイルが存在しません"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace keldo
