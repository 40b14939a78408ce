// The Windows test program. Besides the tests it plays the second process of
// the single-instance tests when started with one of these arguments:
//   --probe-instance        exit 1 if the lock was free (and taken), 0 if not
//   --hold-instance NAME    take the lock, signal event NAME.held, wait for
//                           event NAME.release, exit 1 if the lock was taken
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Services.h"
#include "platform/Text.h"

namespace {

int HoldInstance(const char* name) {
    const auto os = keldo::platform::CreateSystem();
    const bool got = os->AcquireSingleInstance();
    const std::string held = std::string(name) + ".held";
    const std::string release = std::string(name) + ".release";
    HANDLE heldEvent = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, held.c_str());
    HANDLE releaseEvent = ::OpenEventA(SYNCHRONIZE, FALSE, release.c_str());
    if (!heldEvent || !releaseEvent) return 3;
    ::SetEvent(heldEvent);
    ::WaitForSingleObject(releaseEvent, 30000);
    ::CloseHandle(heldEvent);
    ::CloseHandle(releaseEvent);
    return got ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--probe-instance") == 0)
        return keldo::platform::CreateSystem()->AcquireSingleInstance() ? 1 : 0;
    if (argc >= 3 && std::strcmp(argv[1], "--hold-instance") == 0) return HoldInstance(argv[2]);
    // Unbuffered: the wrapper sends our output to a file, where a test program
    // that dies in the middle would otherwise lose every line it had written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
