// The Win32 handles the program holds, each in the one owner template.
#pragma once
#include <windows.h>

#include "base/Owner.h"

namespace keldo::win32 {

using keldo::Owner;

// Kernel objects; CreateFile's failure value and the null handle both count as none.
struct KernelHandleTraits {
    using Handle = HANDLE;
    // An empty owner holds nullptr, not INVALID_HANDLE_VALUE, so a failed CreateFile result must
    // not be mistaken for the empty value.
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { ::CloseHandle(h); }
};

// Registry keys are their own handle type and are released with RegCloseKey, not CloseHandle; a
// null HKEY is their only empty value.
struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::RegCloseKey(h); }
};

// One template serves every GDI object type, since DeleteObject releases them all; FontHandle and
// BrushHandle below are its two uses.
template <class GdiHandle>
struct GdiObjectTraits {
    using Handle = GdiHandle;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::DeleteObject(h); }
};

// Menus are user objects rather than GDI objects, so they need DestroyMenu and not DeleteObject.
struct MenuTraits {
    using Handle = HMENU;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::DestroyMenu(h); }
};

// DestroyWindow works only on the thread that created the window, so an owner must be released on
// that thread.
struct WindowTraits {
    using Handle = HWND;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::DestroyWindow(h); }
};

using KernelHandle = Owner<KernelHandleTraits>;
using RegKey = Owner<RegKeyTraits>;
using FontHandle = Owner<GdiObjectTraits<HFONT>>;
using BrushHandle = Owner<GdiObjectTraits<HBRUSH>>;
using MenuHandle = Owner<MenuTraits>;
using WindowHandle = Owner<WindowTraits>;

}  // namespace keldo::win32
