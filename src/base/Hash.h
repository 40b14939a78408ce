// FNV-1a, 64 bits: a short fixed-size name for a longer text (a lock's name,
// a record's file name) and the check of a record's bytes. Not for secrets.
#pragma once
#include <cstdint>
#include <string_view>

namespace keldo {

inline constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;

inline std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t h = kFnvOffset;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
    return h;
}

// UTF-16 text, each unit one step.
inline std::uint64_t Fnv1a(std::wstring_view text) {
    std::uint64_t h = kFnvOffset;
    for (const wchar_t c : text) h = (h ^ static_cast<std::uint64_t>(c)) * kFnvPrime;
    return h;
}

}  // namespace keldo
