// The Windows registry through the W calls.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KeldoError.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/win32/Owner.h"
#include "platform/win32/Wide.h"

namespace keldo::platform {
namespace {

using win32::Narrow;
using win32::RegKey;
using win32::Widen;

HKEY RootKey(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::Users: return HKEY_USERS;
    case RegistryRoot::PerformanceData: return HKEY_PERFORMANCE_DATA;
    case RegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    case RegistryRoot::DynData: return HKEY_DYN_DATA;
    }
    return nullptr;
}

// A failed registry call as the program reports it, the system's code kept.
KeldoError RegistryError(LSTATUS status, const char* what) {
    const int number = status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? kErrFileNotFound
                       : status == ERROR_ACCESS_DENIED                                  ? kErrPermissionDenied
                                                                                        : kErrPathAccess;
    return KeldoError(number, what, status);
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

class Win32RegistryKey : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : m_key(key) {}

    void SetValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) override {
        const std::wstring wname = Widen(name);
        LSTATUS status;
        if (IsTextType(type)) {
            // Text goes in as UTF-16 with its terminator, as every W caller stores it.
            std::wstring text = Widen(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            text.push_back(L'\0');
            status = ::RegSetValueExW(m_key.get(), wname.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                                      static_cast<DWORD>(text.size() * sizeof(wchar_t)));
        } else {
            status = ::RegSetValueExW(m_key.get(), wname.c_str(), 0, type, bytes.empty() ? nullptr : bytes.data(),
                                      static_cast<DWORD>(bytes.size()));
        }
        if (status != ERROR_SUCCESS) throw RegistryError(status, "cannot set the registry value");
    }

    RegistryData QueryValue(const std::string& name) override {
        const std::wstring wname = Widen(name);
        DWORD valueType = REG_NONE;
        std::vector<BYTE> data;
        LSTATUS status;
        // Ask for the size first, so values of any length come back whole; the
        // value may grow between the calls, hence the loop.
        for (;;) {
            DWORD size = 0;
            status = ::RegQueryValueExW(m_key.get(), wname.c_str(), nullptr, &valueType, nullptr, &size);
            if (status != ERROR_SUCCESS) throw RegistryError(status, "cannot read the registry value");
            data.assign(size + sizeof(wchar_t), 0);
            status = ::RegQueryValueExW(m_key.get(), wname.c_str(), nullptr, &valueType, data.data(), &size);
            if (status == ERROR_MORE_DATA) continue;
            if (status != ERROR_SUCCESS) throw RegistryError(status, "cannot read the registry value");
            data.resize(size);
            break;
        }
        RegistryData value{valueType, {}};
        if (IsTextType(valueType)) {
            std::wstring text(data.size() / sizeof(wchar_t), L'\0');
            if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
            // Stored text normally carries its terminator; a multi-string keeps
            // the separators between its parts but loses the final pair.
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            const std::string utf8 = Narrow(text);
            value.bytes.assign(utf8.begin(), utf8.end());
        } else {
            value.bytes.assign(data.begin(), data.end());
        }
        return value;
    }

private:
    RegKey m_key;
};

class Win32Registry final : public Registry {
public:
    std::unique_ptr<RegistryKey> RegistryOpen(RegistryRoot root, const std::string& subkey,
                                              RegistryAccess access) override {
        REGSAM sam = KEY_QUERY_VALUE | KEY_SET_VALUE;
        if (access == RegistryAccess::QueryValue) sam = KEY_QUERY_VALUE;
        if (access == RegistryAccess::SetValue) sam = KEY_SET_VALUE;
        HKEY opened = nullptr;
        const LSTATUS status = ::RegOpenKeyExW(RootKey(root), Widen(subkey).c_str(), 0, sam, &opened);
        if (status != ERROR_SUCCESS) throw RegistryError(status, "cannot open the registry key");
        return std::make_unique<Win32RegistryKey>(opened);
    }

};

}  // namespace

std::unique_ptr<Registry> CreateRegistry(Files&, const std::string&) { return std::make_unique<Win32Registry>(); }

}  // namespace keldo::platform
