// Loaded into a running KELDO.exe by the end-to-end driver. Wine keeps a
// process's menus inside that process, so another process cannot read a menu
// bar; this DLL reads it from inside and leaves the result where the driver
// can fetch it with ReadProcessMemory.
#include <windows.h>

#include <cwchar>

#include "ProbeProtocol.h"

namespace {

void Append(keldo::e2e::MenuProbe& probe, std::size_t& used, const wchar_t* text) {
    const std::size_t capacity = sizeof probe.text / sizeof probe.text[0];
    while (*text && used + 1 < capacity) probe.text[used++] = *text++;
    probe.text[used] = L'\0';
}

void Describe(keldo::e2e::MenuProbe& probe, std::size_t& used, HMENU menu, int level) {
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        // The item's string, also for an entry its window draws itself.
        wchar_t caption[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING;
        info.dwTypeData = caption;
        info.cch = 256;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        wchar_t line[300];
        std::swprintf(line, 300, L"%d|%u|%d|%d|%ls\n", level, ::GetMenuItemID(menu, i), (state & MF_CHECKED) ? 1 : 0,
                      (state & (MF_GRAYED | MF_DISABLED)) ? 0 : 1, caption);
        Append(probe, used, line);
        if (HMENU sub = ::GetSubMenu(menu, i)) Describe(probe, used, sub, level + 1);
    }
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI KeldoProbeMenu(void* parameter) {
    auto* probe = static_cast<keldo::e2e::MenuProbe*>(parameter);
    std::size_t used = 0;
    probe->text[0] = L'\0';
    const HMENU bar = ::GetMenu(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(probe->window)));
    if (!bar) return 1;
    Describe(*probe, used, bar, 0);
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
