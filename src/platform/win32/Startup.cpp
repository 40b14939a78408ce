#include "platform/win32/Startup.h"

#include <windows.h>
#include <objbase.h>

#include "platform/win32/Wide.h"

namespace keldo::win32 {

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

}  // namespace keldo::win32
