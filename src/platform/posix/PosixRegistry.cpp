// The registry on Linux is that of the Wine prefix the games run in
// (WINEPREFIX, else ~/.wine): its text files user.reg (HKEY_CURRENT_USER) and
// system.reg (HKEY_LOCAL_MACHINE), read as Wine reads them. Writing them is
// not done here: a key opened for writing says the registry is unavailable.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/KeldoError.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/posix/PosixSupport.h"
#include "platform/posix/WineRegistryFile.h"

namespace keldo::platform {
namespace {

using namespace posix;

constexpr long kNotFound = 2;  // the system's code for a key or value that is not there

[[noreturn]] void Unavailable() { throw KeldoError(kErrPathAccess, "this system has no registry", kRegistryUnavailable); }

class PrefixRegistryKey final : public RegistryKey {
public:
    PrefixRegistryKey(std::string text, std::string key) : m_text(std::move(text)), m_key(std::move(key)) {}
    void SetValue(const std::string&, std::uint32_t, const std::vector<std::uint8_t>&) override { Unavailable(); }
    RegistryData QueryValue(const std::string& name) override {
        std::optional<RegistryData> value = WineRegistryQuery(m_text, m_key, name);
        if (!value) throw KeldoError(kErrFileNotFound, "no such registry value", kNotFound);
        return std::move(*value);
    }

private:
    std::string m_text;
    std::string m_key;
};

class PosixRegistry final : public Registry {
public:
    std::unique_ptr<RegistryKey> RegistryOpen(RegistryRoot root, const std::string& subkey,
                                              RegistryAccess access) override {
        if (access != RegistryAccess::QueryValue) Unavailable();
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
        bool anyFile = false;
        for (const Place& place : places) {
            std::ifstream in(prefix + "/" + place.file, std::ios::binary);
            if (!in) continue;
            anyFile = true;
            std::stringstream text;
            text << in.rdbuf();
            if (WineRegistryKeyExists(text.str(), place.key))
                return std::make_unique<PrefixRegistryKey>(text.str(), place.key);
        }
        if (!anyFile) Unavailable();
        throw KeldoError(kErrFileNotFound, "no such registry key", kNotFound);
    }
};

}  // namespace

std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<PosixRegistry>(); }

}  // namespace keldo::platform
