/*
 * Writes hexadecimal text from the shared kDigits table, high digit first.
 */
#include "base/Hex.h"

namespace keldo::hex {

std::string Bytes(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High nibble first: 0xA5 gives "A5".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string Number(std::uint64_t value, int minDigits) {
    std::string out;
    // The do-while gives "0" for zero. A value with more digits than minDigits is never cut.
    do {
        out.insert(out.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(out.size()) < minDigits) out.insert(0, static_cast<std::size_t>(minDigits) - out.size(), '0');
    return out;
}

}  // namespace keldo::hex
