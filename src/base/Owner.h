// One owner for every handle the program holds (a file descriptor, a folder
// listing, a Win32 handle, a registry key): the handle is closed when its owner
// goes, on every path, exceptions included. Traits say what "none" is and how
// to close; the system's own headers stay with the traits.
#pragma once

namespace keldo {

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
    // Gives the handle up without closing it.
    [[nodiscard]] Handle release() noexcept {
        const Handle h = m_h;
        m_h = Traits::Invalid();
        return h;
    }
    void reset(Handle h = Traits::Invalid()) noexcept {
        if (Traits::Valid(m_h)) Traits::Close(m_h);
        m_h = h;
    }
    // For out-parameters of the system's calls: closes what was held first.
    Handle* put() noexcept {
        reset();
        return &m_h;
    }

private:
    Handle m_h = Traits::Invalid();
};

}  // namespace keldo
