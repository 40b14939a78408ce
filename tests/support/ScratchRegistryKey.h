// A fresh key under HKEY_CURRENT_USER\Software for one test of the real
// registry (under Wine), deleted with its values at the end, and its values
// read back with the system's own calls.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace keldo::test {

class ScratchRegistryKey {
public:
    // HKEY_CURRENT_USER\Software\<stem>-<process id>
    explicit ScratchRegistryKey(const std::string& stem)
        : m_subkey("Software\\" + stem + "-" + std::to_string(::GetCurrentProcessId())) {
        ::RegCreateKeyExA(HKEY_CURRENT_USER, m_subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    ~ScratchRegistryKey() {
        if (m_key) ::RegCloseKey(m_key);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, m_subkey.c_str());
    }
    ScratchRegistryKey(const ScratchRegistryKey&) = delete;
    ScratchRegistryKey& operator=(const ScratchRegistryKey&) = delete;

    bool Created() const { return m_key != nullptr; }
    HKEY Key() const { return m_key; }
    const std::string& Subkey() const { return m_subkey; }  // ASCII
    // As a code file names it.
    std::string FullName() const { return "HKEY_CURRENT_USER\\" + m_subkey; }

    // The value as the system stores it: its type and raw bytes (type 0: none).
    std::pair<DWORD, std::vector<BYTE>> Raw(const wchar_t* name) const {
        DWORD type = 0, size = 0;
        if (::RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {0, {}};
        std::vector<BYTE> bytes(size);
        ::RegQueryValueExW(m_key, name, nullptr, &type, bytes.data(), &size);
        bytes.resize(size);
        return {type, bytes};
    }
    // A REG_SZ value's text without its terminator (empty for any other type).
    std::wstring Text(const wchar_t* name) const {
        const auto [type, bytes] = Raw(name);
        if (type != REG_SZ) return {};
        std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return text;
    }

private:
    std::string m_subkey;
    HKEY m_key = nullptr;
};

}  // namespace keldo::test
