// The program and its system on Linux: the program's folder from
// /proc/self/exe, the Windows folder of the Wine prefix, the desktop's opener,
// and the running-copy lock.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Services.h"
#include "platform/System.h"
#include "platform/posix/PosixSupport.h"

namespace keldo::platform {
namespace {

using namespace posix;

class PosixSystem final : public System {
public:
    explicit PosixSystem(std::string prefix) : m_prefix(std::move(prefix)) {}

    std::string ProgramDirectory() override {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return ".";
        std::string exe(buf, static_cast<std::size_t>(n));
        const std::size_t slash = exe.rfind('/');
        return slash == 0 ? "/" : exe.substr(0, slash);
    }

    int WindowsPlatformId() override { return -1; }
    // The Windows folder of the Wine prefix the user's games run in, as a path
    // of this system; empty when there is none.
    std::string WindowsDirectory() override {
        if (m_prefix.empty()) return {};
        const std::string windows = m_prefix + "/drive_c/windows";
        struct stat st {};
        return ::stat(windows.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? windows : std::string();
    }

    bool ShellOpen(const std::string& path) override {
        // The desktop's opener; it hands the document over and returns at once.
        const std::string file = Native(path, m_prefix);
        char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool AcquireSingleInstance() override {
        // An advisory lock on a file of the user's runtime folder, held until exit.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string lockPath = std::string(runtime && *runtime ? runtime : "/tmp") + "/keldo-" +
                                     std::to_string(::getuid()) + ".lock";
        Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock) return true;
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;
        m_lock = std::move(lock);  // held as long as the process runs
        return true;
    }

private:
    std::string m_prefix;  // the Wine prefix the user's games run in
    Fd m_lock;
};

}  // namespace

std::unique_ptr<System> CreateSystem(const std::string& winePrefix) { return std::make_unique<PosixSystem>(winePrefix); }

std::string DefaultWinePrefix() {
    std::string prefix;
    if (const char* wine = std::getenv("WINEPREFIX"); wine && *wine) prefix = wine;
    else if (const char* home = std::getenv("HOME"); home && *home) prefix = std::string(home) + "/.wine";
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

}  // namespace keldo::platform
