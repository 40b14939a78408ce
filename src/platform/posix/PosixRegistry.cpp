// The registry on Linux is that of the Wine prefix the games run in
// (WINEPREFIX, else ~/.wine): its text files user.reg (HKEY_CURRENT_USER) and
// system.reg (HKEY_LOCAL_MACHINE), read as Wine reads them. They are written
// only while the prefix's wineserver is not running: a running server holds
// the registry in memory and saves it over the files when it ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/SafeWrite.h"
#include "platform/Services.h"
#include "platform/posix/PosixSupport.h"
#include "platform/posix/WineRegistryFile.h"

namespace keldo::platform {
namespace {

using namespace posix;

constexpr long kNotFound = 2;  // the system's code for a key or value that is not there
constexpr std::size_t kMaxRegistryFile = std::size_t{1} << 30;

[[noreturn]] void Unavailable() { throw KeldoError(kErrPathAccess, "this system has no registry", kRegistryUnavailable); }
[[noreturn]] void InUse() {
    throw KeldoError(kErrPermissionDenied, "the prefix's wineserver is running", kRegistryInUse);
}
[[noreturn]] void ServerUnknown() {
    throw KeldoError(kErrPermissionDenied, "whether the prefix's wineserver runs cannot be told", kRegistryServerUnknown);
}
[[noreturn]] void ThroughLink(const std::string& link) {
    throw KeldoError(kErrPermissionDenied, "the key lies through the link key " + link, kRegistryLink);
}

// Whether another process holds the lock file at path. One that cannot be
// looked at counts as held.
bool LockHeld(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) return errno != ENOENT && errno != ENOTDIR;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_GETLK, &query) != 0) return true;
    return query.l_type != F_UNLCK;
}

// A small text file, empty when it cannot be read.
std::string TextOf(const std::string& path) {
    int error = 0;
    return ProcText(path, error);
}

enum class ServerState { Stopped, Running, Unknown };

// Whether the prefix's wineserver runs. It holds an fcntl lock on the file
// "lock" of its folder server-<device>-<inode> (the prefix's, in hexadecimal),
// which lies in /tmp/.wine-<uid>, or, in the builds that make it with a name
// of their own, in the /tmp folder named by the prefix's file "wineserver";
// and it works in that folder. A server in a sandbox (Steam as a Flatpak or a
// Snap) has a /tmp of its own, where its lock cannot be seen from here: it is
// known by its working folder instead. A wineserver whose folder cannot be
// read, or, for a prefix inside a sandbox's data, any wineserver that is not
// known to be another prefix's, leaves it unknown.
ServerState WineServerState(const std::string& prefix) {
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) return ServerState::Stopped;
    char server[64];
    std::snprintf(server, sizeof server, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::vector<std::string> folders{"/tmp/.wine-" + std::to_string(::getuid())};
    std::string folder = TextOf(prefix + "/wineserver");
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\0')) folder.pop_back();
    if (!folder.empty() && folder.find('/') == std::string::npos && folder != "." && folder != "..")
        folders.push_back("/tmp/" + folder);
    for (const std::string& f : folders)
        if (LockHeld(f + "/" + server + "/lock")) return ServerState::Running;

    char real[PATH_MAX];
    const std::string where = ::realpath(prefix.c_str(), real) ? std::string(real) : prefix;
    const bool sandboxed = where.find("/.var/app/") != std::string::npos || where.find("/snap/") != std::string::npos;
    bool unknown = false;
    for (const std::uint32_t id : ProcessIds()) {
        const std::string dir = "/proc/" + std::to_string(id);
        if (TextOf(dir + "/comm").rfind("wineserver", 0) != 0) continue;
        const std::string working = LinkText(dir + "/cwd");
        if (working.empty()) {
            // Another user's server, whose folder cannot be read. One that
            // has ended (gone meanwhile, or a zombie its parent has not
            // reaped, which has no folder) is no server.
            const std::string stat = TextOf(dir + "/stat");
            const std::size_t close = stat.rfind(')');
            const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 'X';
            if (state != 'Z' && state != 'X') unknown = true;
            continue;
        }
        const std::string last = working.substr(working.rfind('/') + 1);
        if (last == server || last.rfind(std::string(server) + " ", 0) == 0) return ServerState::Running;
        if (sandboxed) unknown = true;
    }
    return unknown ? ServerState::Unknown : ServerState::Stopped;
}

// Refuses with the reason when the prefix's registry may not be written now.
void CheckServerStopped(const std::string& prefix) {
    switch (WineServerState(prefix)) {
    case ServerState::Running: InUse();
    case ServerState::Unknown: ServerUnknown();
    case ServerState::Stopped: break;
    }
}

class PrefixRegistryKey final : public RegistryKey {
public:
    PrefixRegistryKey(Files& files, std::string prefix, std::string file, std::string text, std::string key)
        : m_files(files), m_prefix(std::move(prefix)), m_file(std::move(file)), m_text(std::move(text)),
          m_key(std::move(key)) {}

    // The file made anew beside the old one, on the disk, then put in its
    // place in one step; only while the file is still the one that was read
    // and no wineserver of the prefix has started meanwhile.
    void SetValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) override {
        // The value that makes a key a link: written, it would replace the link.
        if (utf8::Upper(name) == "SYMBOLICLINKVALUE") ThroughLink(m_key);
        CheckServerStopped(m_prefix);
        // Two runs at once would each write the file as they read it.
        const std::unique_ptr<FileLock> held = m_files.FileLockFor(m_file, std::chrono::seconds(2));
        if (!held) throw KeldoError(kErrPermissionDenied, "another run writes the registry file", kRegistryInUse);
        const FileIdentity before = m_files.FileIdentify(m_file);
        const std::string text = m_files.ReadFileBytes(m_file, kMaxRegistryFile);
        if (const std::optional<std::string> link = WineRegistryLinkOnTheWay(text, m_key)) ThroughLink(*link);
        std::optional<std::string> changed = WineRegistrySet(text, m_key, name, type, bytes);
        if (!changed) throw KeldoError(kErrFileNotFound, "no such registry key", kNotFound);
        bool serverStarted = false;
        const SafeWriteOutcome written =
            ReplaceWithPatchedCopy(m_files, m_file, before, [&](FileHandle& copy) {
                copy.WriteAt(0, changed->data(), changed->size());
                copy.Truncate(changed->size());
                if (WineServerState(m_prefix) != ServerState::Stopped) {
                    serverStarted = true;
                    throw KeldoError(kErrPermissionDenied, "a wineserver started");
                }
            });
        if (serverStarted) {
            CheckServerStopped(m_prefix);
            InUse();
        }
        switch (written.result) {
        case SafeWriteResult::Replaced: break;
        case SafeWriteResult::Changed:
            throw KeldoError(kErrPermissionDenied, "the registry file changed while it was written", kRegistryInUse);
        case SafeWriteResult::CannotReplace:
        case SafeWriteResult::Failed:
        case SafeWriteResult::FailedKept:
            // Never written where it lies: a half-written registry breaks the prefix.
            throw KeldoError(written.error ? written.error : kErrPathAccess, "the registry file cannot be replaced");
        }
        m_text = std::move(*changed);
    }

    RegistryData QueryValue(const std::string& name) override {
        std::optional<RegistryData> value = WineRegistryQuery(m_text, m_key, name);
        if (!value) throw KeldoError(kErrFileNotFound, "no such registry value", kNotFound);
        return std::move(*value);
    }

private:
    Files& m_files;
    std::string m_prefix;
    std::string m_file;
    std::string m_text;
    std::string m_key;
};

class PosixRegistry final : public Registry {
public:
    PosixRegistry(Files& files, std::string prefix) : m_files(files), m_prefix(std::move(prefix)) {}

    std::unique_ptr<RegistryKey> RegistryOpen(RegistryRoot root, const std::string& subkey,
                                              RegistryAccess access) override {
        if (m_prefix.empty()) Unavailable();
        // HKEY_CLASSES_ROOT is the user's classes over the machine's.
        struct Place {
            const char* file;
            std::string key;
        };
        std::vector<Place> places;
        switch (root) {
        case RegistryRoot::CurrentUser: places = {{"user.reg", subkey}}; break;
        case RegistryRoot::LocalMachine: places = {{"system.reg", subkey}}; break;
        case RegistryRoot::ClassesRoot:
            places = {{"user.reg", "Software\\Classes\\" + subkey}, {"system.reg", "Software\\Classes\\" + subkey}};
            break;
        default: Unavailable();
        }
        const bool writing = access != RegistryAccess::QueryValue;
        bool anyFile = false;
        for (const Place& place : places) {
            const std::string path = m_prefix + "/" + place.file;
            std::string text;
            try {
                text = m_files.ReadFileBytes(path, kMaxRegistryFile);
            } catch (const KeldoError&) {
                continue;
            }
            anyFile = true;
            if (!WineRegistryKeyExists(text, place.key)) continue;
            if (writing) {
                CheckServerStopped(m_prefix);
                if (const std::optional<std::string> link = WineRegistryLinkOnTheWay(text, place.key)) ThroughLink(*link);
            }
            return std::make_unique<PrefixRegistryKey>(m_files, m_prefix, path, std::move(text), place.key);
        }
        if (!anyFile) Unavailable();
        if (writing) CheckServerStopped(m_prefix);
        throw KeldoError(kErrFileNotFound, "no such registry key", kNotFound);
    }

private:
    Files& m_files;
    std::string m_prefix;
};

}  // namespace

std::unique_ptr<Registry> CreateRegistry(Files& files, const std::string& winePrefix) {
    return std::make_unique<PosixRegistry>(files, winePrefix);
}

}  // namespace keldo::platform
