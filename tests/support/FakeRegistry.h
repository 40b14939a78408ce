// An in-memory registry: keys by root and path, values by name (letter case
// ignored, as Windows compares them), and a record of what was asked of it.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "platform/Registry.h"

namespace keldo::test {

// Stands in for the system registry: keys live in one map keyed by root and upper-cased subkey,
// values by upper-cased name, so lookups ignore letter case, and opens and set-value calls are
// recorded in order.
class FakeRegistry : public platform::Registry {
public:
    struct Stored {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct Open {
        platform::RegistryRoot root;
        std::string subkey;
        platform::RegistryAccess access;
    };
    struct Set {
        std::string name;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
    };
    using Root = platform::RegistryRoot;

    // Indexing the map makes an empty key when there is none and leaves an existing key and its
    // values untouched.
    void AddKey(Root root, const std::string& subkey) { keys[Path(root, subkey)]; }
    void Put(Root root, const std::string& subkey, const std::string& name, std::uint32_t type,
             std::vector<std::uint8_t> bytes) {
        // Makes the key if needed and replaces any value already stored under the same name in any
        // letter case.
        keys[Path(root, subkey)][utf8::Upper(name)] = {type, std::move(bytes)};
    }
    void PutText(Root root, const std::string& subkey, const std::string& name, const std::string& text) {
        // The text's bytes go in as they are, with no terminator added.
        Put(root, subkey, name, platform::kRegSz, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    const Stored* Find(Root root, const std::string& subkey, const std::string& name) const {
        const auto k = keys.find(Path(root, subkey));
        if (k == keys.end()) return nullptr;
        const auto v = k->second.find(utf8::Upper(name));
        return v == k->second.end() ? nullptr : &v->second;
    }

    std::map<std::string, std::map<std::string, Stored>> keys;
    std::vector<Open> opens;  // every open the program asked for
    std::vector<Set> sets;    // every set-value call
    int liveKeys = 0;         // keys opened and not yet closed
    long setResult = 0;       // the system's code every set-value call fails with (0: none)
    int queryThrows = 0;      // the number of an error of the program's own every query throws (0: none)

    std::unique_ptr<platform::RegistryKey> RegistryOpen(Root root, const std::string& subkey,
                                                        platform::RegistryAccess access) override {
        // The open is recorded before the existence check, so refused opens are listed too.
        opens.push_back({root, subkey, access});
        const std::string path = Path(root, subkey);
        // A key never made by AddKey, Put or an earlier insert throws code 2, as the system
        // reports a missing key.
        if (!keys.count(path)) throw NotFound();
        return std::make_unique<Key>(*this, path);
    }

private:
    class Key : public platform::RegistryKey {
    public:
        // Each Key counts itself in liveKeys from construction to destruction, so a test can see
        // handles left open.
        Key(FakeRegistry& os, std::string path) : m_os(os), m_path(std::move(path)) { ++m_os.liveKeys; }
        ~Key() override { --m_os.liveKeys; }
        void SetValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) override {
            // Recorded with the name as the caller spelled it and before the failure check, so
            // refused calls are listed as well.
            m_os.sets.push_back({name, type, bytes});
            if (m_os.setResult != 0) throw KeldoError(kErrPathAccess, "set refused", m_os.setResult);
            m_os.keys[m_path][utf8::Upper(name)] = {type, bytes};
        }
        platform::RegistryData QueryValue(const std::string& name) override {
            // A set queryThrows wins over every lookup, whether or not the value exists.
            if (m_os.queryThrows) throw KeldoError(m_os.queryThrows, "query failed");
            // Indexing recreates the key's entry if a test erased it from keys meanwhile, so the
            // query then reports not found instead of failing.
            const auto& values = m_os.keys[m_path];
            const auto v = values.find(utf8::Upper(name));
            if (v == values.end()) throw NotFound();
            return {v->second.type, v->second.bytes};
        }

    private:
        FakeRegistry& m_os;
        std::string m_path;
    };

    static KeldoError NotFound() { return KeldoError(kErrFileNotFound, "not found", 2); }  // ERROR_FILE_NOT_FOUND
    static std::string Path(Root root, const std::string& subkey) {
        // For a root whose numeric value is 1 and subkey "software\x" this gives "1\SOFTWARE\X",
        // so equal subkeys under different roots stay apart.
        return std::to_string(static_cast<int>(root)) + "\\" + utf8::Upper(subkey);
    }
};

}  // namespace keldo::test
