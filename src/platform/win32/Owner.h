// One owner template for every Win32 handle the program holds: the handle is
// closed when its owner goes, on every path, exceptions included.
#pragma once
#include <windows.h>

namespace keldo::win32 {

template <class Traits>
class Owner {
public:
    using Handle = typename Traits::Handle;

    Owner() noexcept = default;
    explicit Owner(Handle h) noexcept : m_h(h) {}
    ~Owner() { reset(); }
    Owner(Owner&& other) noexcept : m_h(other.release()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    Handle get() const noexcept { return m_h; }
    explicit operator bool() const noexcept { return Traits::Valid(m_h); }
    Handle release() noexcept {
        const Handle h = m_h;
        m_h = Traits::Invalid();
        return h;
    }
    void reset(Handle h = Traits::Invalid()) noexcept {
        if (Traits::Valid(m_h)) Traits::Close(m_h);
        m_h = h;
    }
    // For out-parameters of the API: closes what was held first.
    Handle* put() noexcept {
        reset();
        return &m_h;
    }

private:
    Handle m_h = Traits::Invalid();
};

// Kernel objects; CreateFile's failure value and the null handle both count as none.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { ::CloseHandle(h); }
};

struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::RegCloseKey(h); }
};

template <class GdiHandle>
struct GdiObjectTraits {
    using Handle = GdiHandle;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::DeleteObject(h); }
};

struct MenuTraits {
    using Handle = HMENU;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Valid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::DestroyMenu(h); }
};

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
