// Data lines to bytes: the kinds of value, their byte order, ranges, and the
// errors of malformed lines; floats, doubles and 64-bit integers the same in
// a save file and in a running game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KeldoError.h"
#include "engine/MemoryWrite.h"
#include "engine/SaveFile.h"
#include "engine/ValueEncoding.h"
#include "support/ChildGame.h"
#include "support/ErrorNumber.h"
#include "support/MemoryRunOnce.h"
#include "support/SaveFileRunOnce.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

using EditEngine::WritePlanOf;

// Every byte a data line writes, as "address:byte" pairs in hex, in write order.
std::string Written(const std::string& line) {
    const EditEngine::WritePlan plan = WritePlanOf(line);
    std::string out;
    char buf[24];
    for (std::uint64_t k = 0; k < plan.length; ++k) {
        std::snprintf(buf, sizeof buf, "%s%llX:%02X", out.empty() ? "" : " ",
                      static_cast<unsigned long long>(plan.start + k), plan.ByteAt(k));
        out += buf;
    }
    return out;
}

int ErrorOf(const std::string& line) {
    return test::ErrorNumberOf([&] { WritePlanOf(line); });
}

TEST(ValueEncoding, EachKindGivesItsBytesInOrder) {
    const struct {
        const char* line;
        const char* bytes;
    } cases[] = {
        {"1000-S100", "1000:64"},
        {"1000-s100", "1000:64"},
        {"1000-M1000", "1000:E8 1001:03"},
        {"1000-L1", "1000:01 1001:00 1002:00 1003:00"},
        {"1000-S300", "1000:2C"},
        {"1000-S&HFF", "1000:FF"},
        {"1000-S-1", "1000:FF"},
        {"1000-M-2", "1000:FE 1001:FF"},
        {"1000-L-1", "1000:FF 1001:FF 1002:FF 1003:FF"},
        {"1000-L 7 ", "1000:07 1001:00 1002:00 1003:00"},
        {"1000-S2.5", "1000:02"},  // halves to even, as the number conversion rounds
        {"1000-12AB", "1000:12 1001:AB"},
        {"1000-ABC", "1000:0A 1001:BC"},
        {"1000-$AB", "1000:41 1001:42"},
        {"1000-$\t", "1000:09"},  // a byte below 10 hex keeps two digits
        {"1000-$\tA", "1000:09 1001:41"},
        {"1000>1002-AABB", "1000:AA 1001:BB 1002:AA 1003:BB"},
        {"1002>1000-FF", ""},
        {"fffffffe>FFFFFFFF-01", "FFFFFFFE:01 FFFFFFFF:01"},
        {"7FFFFFFF>80000000-S1", "7FFFFFFF:01 80000000:01"},  // crosses the sign bit as an unsigned range
    };
    for (const auto& c : cases) EXPECT_EQ(Written(c.line), c.bytes) << c.line;
}

TEST(ValueEncoding, ShiftJisTextGivesItsTwoBytesPerCharacter) {
    EXPECT_EQ(Written("0-$あA"), "0:82 1:A0 2:41");
}

TEST(ValueEncoding, RangeFillCoversEveryByteUpToTheEnd) {
    const EditEngine::WritePlan plan = WritePlanOf("1000>100F-00");
    EXPECT_EQ(plan.start, 0x1000u);
    EXPECT_EQ(plan.length, 16u);
    // The whole 32-bit span is one plan, not a loop without end.
    EXPECT_EQ(WritePlanOf("0>FFFFFFFF-AABBCC").length, 0x100000002ull);
    std::vector<std::uint8_t> buf(7);
    WritePlanOf("0>FFFF-AABBCC").Fill(2, buf.data(), buf.size());
    EXPECT_EQ(buf, (std::vector<std::uint8_t>{0xCC, 0xAA, 0xBB, 0xCC, 0xAA, 0xBB, 0xCC}));
}

TEST(ValueEncoding, MalformedLinesFailWithTheirErrorNumber) {
    const struct {
        const char* line;
        int error;
    } cases[] = {
        {"1000", 5},          // no "-"
        {"1000-", 5},         // nothing to write: no step to walk a range by
        {"1000-$", 5},        // text with no characters
        {"1000-12>34", 5},    // ">" after the value mark
        {"10G0-00", 13},      // address not hexadecimal
        {"-00", 13},          // no address
        {"1000>-00", 13},     // no end address
        {"1000-12X4", 13},    // a raw pair that is not hexadecimal
        {"1000-S", 13},       // no number
        {"1000-Sabc", 13},
        {"1000-S1.2.3", 13},
        {"100000000-00", 6},  // address past 32 bits
        {"1000-L2147483648", 6},
        {"1000-L-2147483649", 6},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.line), c.error) << c.line;
    EXPECT_EQ(ErrorOf("000000001-00"), 0);  // leading zeros do not make an address longer
}

TEST(ValueEncoding, HexWidthSwapPadsOrCutsInPlaceAndReversesTheBytes) {
    std::string digits = "1A2";
    EXPECT_EQ(EditEngine::HexWidthSwap(digits, 2), "A201");
    EXPECT_EQ(digits, "01A2");
    digits = "123456";
    EXPECT_EQ(EditEngine::HexWidthSwap(digits, 1), "56");
    EXPECT_EQ(EditEngine::ValueToHex("1", "x"), "");
    EXPECT_EQ(EditEngine::ValueToHex("-1", "m"), "FFFF");
}

TEST(ValueEncoding, NumberConversionAcceptsTheWholeTextOnly) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"5", true, 5},      {" 5 ", true, 5},   {"-1", true, -1},     {".5", true, 0.5}, {"+7", true, 7},
        {"&HFF", true, 255}, {"&hFFFFFFFF", true, -1}, {"", false, 0}, {" ", false, 0},   {"abc", false, 0},
        {"5a", false, 0},    {"&H", false, 0},   {"1 2", false, 0},    {".", false, 0},
    };
    for (const auto& c : cases) {
        double v = -99;
        EXPECT_EQ(EditEngine::NumberParse(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// --- floats, doubles and 64-bit integers ---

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
    {"%F&H3F800000", "0000803F", 0},             // &H: the float's bit pattern, as for %Q
    {"%F-&H3F800000", "000080BF", 0},
    {"%F&H10", "10000000", 0},
    {"%D&H3FF0000000000000", "000000000000F03F", 0},
    {"%F1.0000000596046447753906250001", "0100803F", 0},  // rounded once, not through a double
    {"%F0.00000000000000000000000000000000000000000000140129846432481707092372958328991613128026194187651577",
     "01000000", 0},                             // the smallest float (subnormal) fits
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
    {"%F0.00000000000000000000000000000000000000000000000001", "", 6},  // not zero, but zero as a float
    {"%F&H100000000", "", 6},                    // a pattern wider than a float
    {"%F&H", "", 13},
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

std::string HexOfBytes(const std::string& raw) {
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
        const test::SaveRunResult r = test::SaveFileRunOnce(test::RealServices().files, path, {std::string("0>F-") + c.value});
        EXPECT_EQ(r.refusal ? r.refusal->error : r.outcome.error, c.error);
        EXPECT_EQ(HexOfBytes(test::ReadBytes(path)), c.error ? HexOfBytes(before) : Repeated(c.bytes));
    }
}

TEST(ValueKinds, GameMemoryGetsTheSameBytesOrTheSameError) {
    test::ChildGame game;
    std::uint32_t offset = 0x1000;
    for (const auto& c : kValueKinds) {
        SCOPED_TRACE(c.value);
        const std::string line = game.At(offset) + ">" + game.At(offset + 15) + "-" + c.value;
        const int error = test::ErrorNumberOf([&] {
            EXPECT_EQ(test::MemoryRunOnce(test::RealServices().processes, game.Name(), line), 0);
        });
        EXPECT_EQ(error, c.error);
        // The buffer's bytes are their offsets (mod 256): unchanged after an error.
        std::string untouched;
        for (std::uint32_t k = offset; k < offset + 16; ++k) untouched += static_cast<char>(k & 0xFF);
        EXPECT_EQ(game.Bytes(offset + 16).substr(offset * 2), c.error ? HexOfBytes(untouched) : Repeated(c.bytes));
        offset += 0x20;
    }
}

TEST(ValueKinds, TheChecksumCountsTheirBytesAndTheNumberIsShownBack) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, std::string(16, '\0'));
    // 1.0f is 00 00 80 3F: a change of 0x80 + 0x3F.
    EXPECT_EQ(test::ChecksumAfter(test::RealServices().files, path, "F", "2", "0-%F1"), "00BF");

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
