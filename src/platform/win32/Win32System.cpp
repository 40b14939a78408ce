// The program and its system on Windows: its folder, the version record, the
// Windows folder, the shell, and the running-copy lock.
#include <windows.h>
#include <shellapi.h>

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
#include "platform/Services.h"
#include "platform/System.h"
#include "platform/win32/Owner.h"
#include "platform/win32/Wide.h"

namespace keldo::platform {
namespace {

using win32::KernelHandle;
using win32::Narrow;
using win32::Widen;

// How long the help waits to learn whether the program that opens it gave up.
constexpr DWORD kOpenerWaitMs = 3000;

class Win32System final : public System {
public:
    std::string ProgramDirectory() override {
        std::wstring exe(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
            if (n == 0) return ".";
            if (n < exe.size()) {
                exe.resize(n);
                break;
            }
            exe.resize(exe.size() * 2);
        }
        const std::size_t slash = exe.find_last_of(L"\\/");
        return slash == std::wstring::npos ? "." : Narrow(exe.substr(0, slash));
    }

    int WindowsPlatformId() override {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!::GetVersionExW(&info)) return 0;
#pragma GCC diagnostic pop
        return static_cast<int>(info.dwPlatformId);
    }

    std::string WindowsDirectory() override {
        wchar_t buf[MAX_PATH + 1];
        const UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH + 1);
        if (n == 0 || n > MAX_PATH) return {};
        std::wstring dir(buf, n);
        if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
        return Narrow(dir);
    }

    bool ShellOpen(const std::string& path) override {
        const std::wstring file = Widen(path);
        // The working directory is the document's own path; where the shell
        // refuses a file as working directory, its folder is the next best.
        auto open = [&](const std::wstring& dir) {
            SHELLEXECUTEINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
            info.lpFile = file.c_str();
            info.lpDirectory = dir.c_str();
            info.nShow = SW_SHOWNOACTIVATE;
            if (!::ShellExecuteExW(&info)) return false;
            if (!info.hProcess) return true;
            // An opener that gives up at once (Wine's, when no browser is
            // there) says so in its exit code; one still running has the page.
            const KernelHandle opener(info.hProcess);
            if (::WaitForSingleObject(opener.get(), kOpenerWaitMs) != WAIT_OBJECT_0) return true;
            DWORD code = 0;
            return ::GetExitCodeProcess(opener.get(), &code) && code == 0;
        };
        if (open(file)) return true;
        const std::size_t slash = file.find_last_of(L"\\/");
        return slash != std::wstring::npos && open(file.substr(0, slash + 1));
    }

    bool AcquireSingleInstance() override {
        if (m_instanceLock) return true;
        KernelHandle mutex(::CreateMutexW(nullptr, FALSE, L"Local\\KELDO-single-instance"));
        const DWORD error = ::GetLastError();
        if (!mutex) return error != ERROR_ACCESS_DENIED;  // denied: another user's copy holds it
        if (error == ERROR_ALREADY_EXISTS) return false;
        m_instanceLock = std::move(mutex);  // held until the process ends
        return true;
    }

private:
    KernelHandle m_instanceLock;
};

}  // namespace

std::unique_ptr<System> CreateSystem(const std::string&) { return std::make_unique<Win32System>(); }

// Windows has its own registry and folders: no Wine prefix to name.
std::string DefaultWinePrefix() { return {}; }

}  // namespace keldo::platform
