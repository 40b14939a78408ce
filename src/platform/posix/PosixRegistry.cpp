// The registry on Linux is that of the Wine prefix the games run in
// (WINEPREFIX, else ~/.wine): its text files user.reg (HKEY_CURRENT_USER) and
// system.reg (HKEY_LOCAL_MACHINE), read as Wine reads them. They are written
// only while the prefix's wineserver is not running: a running server holds
// the registry in memory and saves it over the files when it ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/KeldoError.h"
#include "platform/Files.h"
#include "platform/Registry.h"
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

// A running wineserver holds an fcntl lock on the file "lock" of its folder
// server-<device>-<inode> (the prefix's, in hexadecimal), which lies in
// /tmp/.wine-<uid>, or, in the builds that make it with a name of their own,
// in the /tmp folder named by the prefix's file "wineserver".
bool WineServerRunning(const std::string& prefix) {
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) return false;
    char server[64];
    std::snprintf(server, sizeof server, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::vector<std::string> folders{"/tmp/.wine-" + std::to_string(::getuid())};
    if (FILE* f = std::fopen((prefix + "/wineserver").c_str(), "rb")) {
        char name[256] = {};
        const std::size_t n = std::fread(name, 1, sizeof name - 1, f);
        std::fclose(f);
        std::string folder(name, n);
        while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\0')) folder.pop_back();
        if (!folder.empty() && folder.find('/') == std::string::npos && folder != "." && folder != "..")
            folders.push_back("/tmp/" + folder);
    }
    for (const std::string& folder : folders)
        if (LockHeld(folder + "/" + server + "/lock")) return true;
    return false;
}

class PrefixRegistryKey final : public RegistryKey {
public:
    PrefixRegistryKey(std::string prefix, std::string file, std::string text, std::string key)
        : m_prefix(std::move(prefix)), m_file(std::move(file)), m_text(std::move(text)), m_key(std::move(key)) {}

    // The file made anew beside the old one, on the disk, then put in its
    // place in one step; only while the file is still the one that was read.
    void SetValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) override {
        if (WineServerRunning(m_prefix)) InUse();
        std::unique_ptr<Files> files = CreateFiles();
        // Two runs at once would each write the file as they read it.
        const std::unique_ptr<FileLock> held = files->FileLockFor(m_file, std::chrono::seconds(2));
        if (!held) throw KeldoError(kErrPermissionDenied, "another run writes the registry file", kRegistryInUse);
        const FileIdentity before = files->FileIdentify(m_file);
        const std::string text = files->ReadFileBytes(m_file, kMaxRegistryFile);
        std::optional<std::string> changed = WineRegistrySet(text, m_key, name, type, bytes);
        if (!changed) throw KeldoError(kErrFileNotFound, "no such registry key", kNotFound);
        NewFile temp = files->FileCreateTemporary(m_file, false);
        try {
            temp.file->WriteAt(0, changed->data(), changed->size());
            temp.file->Flush();
            temp.file.reset();
            if (!files->FileIdentify(m_file).SameState(before) || WineServerRunning(m_prefix))
                throw KeldoError(kErrPermissionDenied, "the registry file changed while it was written", kRegistryInUse);
            if (files->FileReplace(m_file, temp.path) != ReplaceResult::Replaced)
                throw KeldoError(kErrPathAccess, "the registry file cannot be replaced");
        } catch (...) {
            try {
                files->FileDelete(temp.path);
            } catch (const KeldoError&) {
            }
            throw;
        }
        m_text = std::move(*changed);
    }

    RegistryData QueryValue(const std::string& name) override {
        std::optional<RegistryData> value = WineRegistryQuery(m_text, m_key, name);
        if (!value) throw KeldoError(kErrFileNotFound, "no such registry value", kNotFound);
        return std::move(*value);
    }

private:
    std::string m_prefix;
    std::string m_file;
    std::string m_text;
    std::string m_key;
};

class PosixRegistry final : public Registry {
public:
    std::unique_ptr<RegistryKey> RegistryOpen(RegistryRoot root, const std::string& subkey,
                                              RegistryAccess access) override {
        const std::string prefix = WinePrefixFolder();
        if (prefix.empty()) Unavailable();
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
        std::unique_ptr<Files> files = CreateFiles();
        bool anyFile = false;
        for (const Place& place : places) {
            const std::string path = prefix + "/" + place.file;
            std::string text;
            try {
                text = files->ReadFileBytes(path, kMaxRegistryFile);
            } catch (const KeldoError&) {
                continue;
            }
            anyFile = true;
            if (!WineRegistryKeyExists(text, place.key)) continue;
            if (access != RegistryAccess::QueryValue && WineServerRunning(prefix)) InUse();
            return std::make_unique<PrefixRegistryKey>(prefix, path, std::move(text), place.key);
        }
        if (!anyFile) Unavailable();
        if (access != RegistryAccess::QueryValue && WineServerRunning(prefix)) InUse();
        throw KeldoError(kErrFileNotFound, "no such registry key", kNotFound);
    }
};

}  // namespace

std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<PosixRegistry>(); }

}  // namespace keldo::platform
