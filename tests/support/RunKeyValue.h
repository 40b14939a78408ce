// A key of the current user's under Wine that a code file may not write (the
// Run key by default), for tests that a code file cannot put a value there:
// the key is made if the prefix has none, the value name is this test's own,
// and `reg query` (a process of its own) says what a user would see there.
// The value is deleted at the end whatever the test did.
#pragma once
#include <windows.h>

#include <string>

namespace keldo::test {

class RunKeyValue {
public:
    static constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    // subkey: below HKEY_CURRENT_USER, ASCII.
    explicit RunKeyValue(const std::string& subkey = kRunKey)
        : kFullKey("HKEY_CURRENT_USER\\" + subkey), m_subkey(subkey.begin(), subkey.end()),
          m_name(L"KeldoUpdater-" + std::to_wstring(::GetCurrentProcessId())) {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, m_subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    const std::string kFullKey;
    ~RunKeyValue() {
        if (!m_key) return;
        ::RegDeleteValueW(m_key, m_name.c_str());
        ::RegCloseKey(m_key);
    }
    RunKeyValue(const RunKeyValue&) = delete;
    RunKeyValue& operator=(const RunKeyValue&) = delete;

    bool Ready() const { return m_key != nullptr; }
    const std::wstring& Name() const { return m_name; }
    std::string NameA() const { return std::string(m_name.begin(), m_name.end()); }  // ASCII
    void Set(const std::wstring& command) const {
        ::RegSetValueExW(m_key, m_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }

    // `reg query HKCU\...\Run /v NAME`: its exit code (0 when the value is
    // there) and its standard output.
    std::pair<DWORD, std::string> Query() const {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0)) return {99, {}};
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        std::wstring command = L"reg.exe query \"HKCU\\" + m_subkey + L"\" /v " + m_name;
        PROCESS_INFORMATION pi{};
        const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                              nullptr, nullptr, &si, &pi);
        ::CloseHandle(writeEnd);
        std::pair<DWORD, std::string> result{99, {}};
        if (started) {
            char buf[4096];
            DWORD got = 0;
            while (::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) result.second.append(buf, got);
            ::WaitForSingleObject(pi.hProcess, 30000);
            ::GetExitCodeProcess(pi.hProcess, &result.first);
            ::CloseHandle(pi.hThread);
            ::CloseHandle(pi.hProcess);
        }
        ::CloseHandle(readEnd);
        return result;
    }

private:
    std::wstring m_subkey;
    std::wstring m_name;
    HKEY m_key = nullptr;
};

}  // namespace keldo::test
