// Floats, doubles and 64-bit integers as data-line values: the same bytes
// whether they go into a save file or into a running game, repeated over a
// range, and the same errors for numbers that do not fit or are no number.
#include <gtest/gtest.h>

#include "engine/MemoryWrite.h"
#include "engine/SaveFile.h"
#include "engine/ValueEncoding.h"
#include "support/ChildGame.h"
#include "support/ErrorNumber.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

// The value written over 16 bytes ("0>F-value"): the bytes of one repetition
// as hex digits, or the error number of the line.
const struct {
    const char* value;
    const char* bytes;
    int error;
} kValueKinds[] = {
    {"%F100.5", "0000C942", 0},
    {"%f-0.25", "000080BE", 0},
    {"%F0", "00000000", 0},
    {"%F&H10", "00008041", 0},                   // 16, as &H reads a number
    {"%F340282346638528859811704183484516925440", "FFFF7F7F", 0},  // the largest float
    {"%F0.1", "CDCCCC3D", 0},                    // rounded to the nearest float
    {"%D1", "000000000000F03F", 0},
    {"%d-0.25", "000000000000D0BF", 0},
    {"%Q18446744073709551615", "FFFFFFFFFFFFFFFF", 0},
    {"%Q-9223372036854775808", "0000000000000080", 0},
    {"%q-1", "FFFFFFFFFFFFFFFF", 0},
    {"%Q&H123456789ABCDEF0", "F0DEBC9A78563412", 0},
    {"%Q2.5", "0200000000000000", 0},            // halves to even, as S, M and L round
    {"%Q 7 ", "0700000000000000", 0},
    {"%F1E3", "", 13},
    {"%F", "", 13},
    {"%Fabc", "", 13},
    {"%D1.2.3", "", 13},
    {"%Q0x10", "", 13},
    {"%Q", "", 13},
    {"%X1", "", 13},                             // no such kind
    {"%", "", 13},
    {"%F340282366920938463463374607431768211456", "", 6},  // 2^128: past the largest float
    {"%D1" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000", "", 6},
    {"%Q18446744073709551616", "", 6},
    {"%Q-9223372036854775809", "", 6},
    {"%Q&H10000000000000000", "", 6},
};

std::string Repeated(const std::string& bytes) {
    std::string all;
    while (all.size() < 32) all += bytes;
    return all.substr(0, 32);
}

std::string Hex(const std::string& raw) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

TEST(ValueKinds, SaveFileGetsTheBytesOrTheErrorAndStaysAsItWas) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    const std::string before(16, '\x11');
    for (const auto& c : kValueKinds) {
        SCOPED_TRACE(c.value);
        test::WriteBytes(path, before);
        EXPECT_EQ(EditEngine::SaveFileWrite(test::RealServices().files, path, std::string("0>F-") + c.value), c.error);
        EXPECT_EQ(Hex(test::ReadBytes(path)), c.error ? Hex(before) : Repeated(c.bytes));
    }
}

TEST(ValueKinds, GameMemoryGetsTheSameBytesOrTheSameError) {
    test::ChildGame game;
    std::uint32_t offset = 0x1000;
    for (const auto& c : kValueKinds) {
        SCOPED_TRACE(c.value);
        const std::string line = game.At(offset) + ">" + game.At(offset + 15) + "-" + c.value;
        const int error = test::ErrorNumberOf([&] {
            EXPECT_EQ(EditEngine::MemoryWrite(test::RealServices().processes, game.Name(), line), 0);
        });
        EXPECT_EQ(error, c.error);
        // The buffer's bytes are their offsets (mod 256): unchanged after an error.
        std::string untouched;
        for (std::uint32_t k = offset; k < offset + 16; ++k) untouched += static_cast<char>(k & 0xFF);
        EXPECT_EQ(game.Bytes(offset + 16).substr(offset * 2), c.error ? Hex(untouched) : Repeated(c.bytes));
        offset += 0x20;
    }
}

TEST(ValueKinds, TheChecksumCountsTheirBytesAndTheNumberIsShownBack) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, std::string(16, '\0'));
    // 1.0f is 00 00 80 3F: a change of 0x80 + 0x3F.
    EXPECT_EQ(EditEngine::ChecksumCompute(test::RealServices().files, path, "F", "2", "0-%F1"), "00BF");

    const struct {
        const char* value;
        const char* text;
    } shown[] = {{"%F100.5", "100.5"}, {"%F0.1", "0.1"}, {"%D-0.25", "-0.25"}, {"%Q7", "7"},
                 {"%Q-1", "-1 (18446744073709551615)"}};
    for (const auto& s : shown) {
        const auto bytes = EditEngine::ValueBytesRead(s.value);
        EXPECT_EQ(EditEngine::ValueNumberText(EditEngine::ValueNumberKind(s.value), bytes.data(), bytes.size()), s.text);
    }
    EXPECT_EQ(EditEngine::ValueNumberKind("S1"), '\0');
    EXPECT_EQ(EditEngine::ValueNumberKind("%X1"), '\0');
}

}  // namespace
}  // namespace keldo
