// Hexadecimal text, upper-case digits: bytes as the code files and the
// command line write them, numbers as addresses are shown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace keldo::hex {

inline constexpr char kDigits[] = "0123456789ABCDEF";

// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two digits a byte, in order: {0x64, 0x0A} -> "640A".
std::string Bytes(const std::uint8_t* bytes, std::size_t count);
// The number with at least minDigits digits, zeros in front: (0x1A2, 8) -> "000001A2".
std::string Number(std::uint64_t value, int minDigits = 1);

}  // namespace keldo::hex
