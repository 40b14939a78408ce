/*
 * Prepares the Windows entry point: it holds a single-threaded COM apartment for an object's
 * lifetime, switches console output to UTF-8, and turns the wide command line into UTF-8 strings
 * and one full path.
 */
#include "platform/win32/Startup.h"

#include <windows.h>
#include <objbase.h>

#include "platform/win32/Wide.h"

namespace keldo::win32 {

// SUCCEEDED also accepts S_FALSE (already entered), which still needs its own CoUninitialize; a
// failure such as a different apartment mode leaves m_entered false.
ComApartment::ComApartment()
    : m_entered(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

ComApartment::~ComApartment() {
    if (m_entered) ::CoUninitialize();
}

void UseUtf8Console() { ::SetConsoleOutputCP(CP_UTF8); }

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    return args;
}

std::string FirstArgumentAsFullPath(int argc, wchar_t** argv) {
    if (argc < 2 || argv[1][0] == L'\0') return {};
    const DWORD need = ::GetFullPathNameW(argv[1], 0, nullptr, nullptr);
    if (need == 0) return Narrow(argv[1]);  // the loader reports what is wrong with it
    std::wstring full(need, L'\0');
    // The first call counts the terminator and the second does not: "a.txt" in C:\d gives need 11
    // and n 10.
    const DWORD n = ::GetFullPathNameW(argv[1], need, full.data(), nullptr);
    if (n == 0 || n >= need) return Narrow(argv[1]);
    full.resize(n);
    return Narrow(full);
}

}  // namespace keldo::win32
