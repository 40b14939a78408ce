// The string table of the Windows build: the STRINGTABLE resource of the exe,
// built from the same StringTable.inc as the native table.
#include <windows.h>

#include "platform/win32/Wide.h"
#include "resources/Strings.h"

namespace keldo {

std::string LoadStr(int id) {
    // With a zero buffer size LoadStringW hands out a pointer into the
    // resource itself, so texts of any length come back whole.
    const wchar_t* text = nullptr;
    const int n = ::LoadStringW(::GetModuleHandleW(nullptr), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || text == nullptr) return {};
    return win32::Narrow(std::wstring_view(text, static_cast<std::size_t>(n)));
}

}  // namespace keldo
