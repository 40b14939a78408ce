// Data lines to bytes: the kinds of value, their byte order, ranges, and the
// errors of malformed lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KeldoError.h"
#include "engine/ValueEncoding.h"
#include "support/ErrorNumber.h"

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

}  // namespace
}  // namespace keldo
