// Hexadecimal text, upper-case digits: bytes as the code files and the
// command line write them, numbers as addresses are shown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace keldo::hex {

inline constexpr char kDigits[] = "0123456789ABCDEF";

// Two digits a byte, in order: {0x64, 0x0A} -> "640A".
std::string Bytes(const std::uint8_t* bytes, std::size_t count);
// The number with at least minDigits digits, zeros in front: (0x1A2, 8) -> "000001A2".
std::string Number(std::uint64_t value, int minDigits = 1);

}  // namespace keldo::hex
