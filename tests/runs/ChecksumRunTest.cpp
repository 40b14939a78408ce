// Save files whose code file names further checksums ("#CHECKSUM:"), patched
// by the keldo command line on real files and checked against computations of
// their own: a bit-by-bit CRC after the catalogue's model, plain loops for the
// sums and Adler-32, the system's md5sum and sha256sum for the digests.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/ChecksumTable.h"
#include "support/CliRun.h"
#include "support/TestSupport.h"

namespace keldo::checksum_run_test {
namespace {

using test::RunKeldo;

// The catalogue's model of a CRC, one bit at a time.
std::uint64_t CrcModel(int width, std::uint64_t poly, std::uint64_t init, bool refIn, bool refOut, std::uint64_t xorOut,
                       std::string_view bytes) {
    // Patches a generated 4 KiB save through the keldo command line and compares every byte with
    // values computed here. The code file holds two data lines followed by one or more #CHECKSUM:
    // tags. Each Kind pairs a tag with the offset and width of its field and a function that works
    // out the field's bytes from the whole file. Store writes those bytes in, so the same function
    // makes a consistent save before the run and predicts the file after it. The tests cover each
    // kind, tags that depend on each other, dry runs, saves that do not fit the code file, and
    // malformed tags.
    const std::uint64_t top = std::uint64_t{1} << (width - 1);
    // Keeps the register to width bits; width 64 is handled on its own because shifting 1 left by
    // 64 is undefined. For width 12: top is 0x800 and mask is 0xFFF.
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    // Reverses the low bits bits of v; for example, reflect(0x01, 8) is 0x80 and reflect(0x3, 4)
    // is 0xC.
    auto reflect = [](std::uint64_t v, int bits) {
        std::uint64_t r = 0;
        for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1) << (bits - 1 - i);
        return r;
    };
    std::uint64_t reg = init;
    for (const char c : bytes) {
        std::uint64_t b = static_cast<std::uint8_t>(c);
        if (refIn) b = reflect(b, 8);
        // Each byte enters at the register's top eight bits, so width must be at least 8. Each of
        // the eight steps then shifts left and XORs in the polynomial when the top bit was set.
        reg ^= b << (width - 8);
        for (int k = 0; k < 8; ++k) reg = ((reg & top) ? (reg << 1) ^ poly : reg << 1) & mask;
    }
    // Output reflection acts on the whole register, before the final XOR.
    if (refOut) reg = reflect(reg, width);
    return (reg ^ xorOut) & mask;
}

// Lowest byte first, keeping only the low bytes bytes: v 0x1234 with 2 gives 34 12, and BigEndian
// gives 12 34.
std::string LittleEndian(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}
std::string BigEndian(std::uint64_t v, int bytes) {
    std::string s = LittleEndian(v, bytes);
    return {s.rbegin(), s.rend()};
}

// The digest of bytes as a command of the system prints it, as bytes.
std::string SystemDigest(const std::string& command, const std::string& bytes) {
    test::TempDir dir;
    const std::string path = dir.File("range");
    test::WriteBytes(path, bytes);
    // If popen fails, hex ends up empty and the digest is empty, so the comparison fails instead
    // of crashing.
    FILE* p = ::popen((command + " " + path).c_str(), "r");
    // 128 characters hold the 64 hex digits of SHA-256 with room to spare; the output is read up
    // to this length and then cut to what was read.
    std::string hex(128, '\0');
    hex.resize(p ? std::fread(hex.data(), 1, hex.size(), p) : 0);
    if (p) ::pclose(p);
    std::string out;
    // Decodes hex digit pairs up to the first space, which ends the digest in the command's
    // output.
    for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != ' '; i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A 4 KiB save with bytes that change everywhere.
std::string SaveBytes() {
    // Fixed seed, so every call gives the same 4096 bytes, each taken from bits 16 to 23 of the
    // generator's state.
    std::string s(4096, '\0');
    std::uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Bytes [from, to] of the file, the field [field, field + width) left out.
std::string Range(const std::string& file, std::size_t from, std::size_t to, std::size_t field, std::size_t width) {
    // to is inclusive and clipped to the file's size, and a width of 0 leaves nothing out. For
    // example, Range(f, 0, 0xFFB, 0, 0) gives the first 0xFFC bytes.
    std::string out;
    for (std::size_t k = from; k <= to && k < file.size(); ++k)
        if (k < field || k >= field + width) out += file[k];
    return out;
}

// One checksum: its line, where its field lies, and the bytes the field must
// hold for a given file, worked out here.
struct Kind {
    const char* tag;
    std::size_t field, width;
    std::function<std::string(const std::string&)> expected;
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"CRC-32 LE FFC 0>FFB", 0xFFC, 4,
         [](const std::string& f) {
             // The range stops just before the field at FFC, so the field needs no exclusion here.
             return LittleEndian(CrcModel(32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, Range(f, 0, 0xFFB, 0, 0)), 4);
         }},
        {"CRC-16/XMODEM BE 0 2>", 0, 2,
         [](const std::string& f) { return BigEndian(CrcModel(16, 0x1021, 0, false, false, 0, f.substr(2)), 2); }},
        // The field inside its own range: left out of it.
        {"CRC(12,80F,0,0,1,0) LE 100", 0x100, 2,
         [](const std::string& f) {
             // The field at 0x100 lies inside the whole-file range, so its two bytes are left out;
             // the 12-bit result fits in two bytes with the top four bits zero.
             return LittleEndian(CrcModel(12, 0x80F, 0, false, true, 0, Range(f, 0, f.size() - 1, 0x100, 2)), 2);
         }},
        {"CRC-32/BZIP2 BE 8 0>FFF", 8, 4,
         [](const std::string& f) {
             return BigEndian(CrcModel(32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF, Range(f, 0, 0xFFF, 8, 4)), 4);
         }},
        {"ADLER-32 BE 10 20>FFF", 0x10, 4,
         [](const std::string& f) {
             // a starts at 1 and b at 0, both kept modulo 65521, and the result is b in the high
             // half and a in the low half.
             std::uint32_t a = 1, b = 0;
             for (const char c : Range(f, 0x20, 0xFFF, 0, 0)) {
                 a = (a + static_cast<std::uint8_t>(c)) % 65521;
                 b = (b + a) % 65521;
             }
             return BigEndian((b << 16) | a, 4);
         }},
        {"SUM16 LE FFE 0>FFD", 0xFFE, 2,
         [](const std::string& f) {
             std::uint32_t sum = 0;
             for (const char c : Range(f, 0, 0xFFD, 0, 0)) sum += static_cast<std::uint8_t>(c);
             // The sum is kept in 32 bits, but only its low two bytes are stored, so the field
             // holds the sum modulo 65536.
             return LittleEndian(sum, 2);
         }},
        {"SUM8 3", 3, 1,
         [](const std::string& f) {
             std::uint32_t sum = 0;
             for (const char c : Range(f, 0, f.size() - 1, 3, 1)) sum += static_cast<std::uint8_t>(c);
             return LittleEndian(sum, 1);
         }},
        {"WSUM16 BE 2 4>3FF", 2, 2,
         [](const std::string& f) {
             std::uint32_t sum = 0;
             // Big-endian 16-bit words from offset 4 up to 0x3FF; the field at 2..3 lies before
             // the range.
             for (std::size_t k = 4; k < 0x400; k += 2)
                 sum += (static_cast<std::uint32_t>(static_cast<std::uint8_t>(f[k])) << 8) | static_cast<std::uint8_t>(f[k + 1]);
             return BigEndian(sum, 2);
         }},
        {"DSUM32 LE 0 4>", 0, 4,
         [](const std::string& f) {
             std::uint32_t sum = 0;
             // Little-endian 32-bit words from 4 to the end; 4092 is a multiple of 4, so f[k + i]
             // stays inside the file.
             for (std::size_t k = 4; k < f.size(); k += 4) {
                 std::uint32_t word = 0;
                 for (int i = 0; i < 4; ++i) word |= std::uint32_t{static_cast<std::uint8_t>(f[k + i])} << (8 * i);
                 sum += word;
             }
             return LittleEndian(sum, 4);
         }},
        {"MD5 800 0>7FF", 0x800, 16, [](const std::string& f) { return SystemDigest("md5sum", f.substr(0, 0x800)); }},
        {"SHA-256 20 40>", 0x20, 32, [](const std::string& f) { return SystemDigest("sha256sum", f.substr(0x40)); }},
    };
    return kinds;
}

// Patched must write exactly the bytes these lines put in the save, so changing one means changing
// the other.
const char* const kDataLines[] = {"60-S255", "70>7F-AABB"};

std::string CodeFile(const std::vector<std::string>& tags) {
    std::string s = "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE.DAT\r\n#CODE_START:\r\n";
    for (const char* line : kDataLines) s += std::string(line) + "\r\n";
    s += "#CODE_END:\r\n";
    // Tags follow #CODE_END: in the order given, and the tests below depend on that order.
    for (const auto& t : tags) s += "#CHECKSUM:" + t + "\r\n";
    return s;
}

// The file with the data lines written.
std::string Patched(std::string f) {
    f[0x60] = static_cast<char>(0xFF);
    // Fills 0x70..0x7F with the pair AA BB, repeated eight times.
    for (std::size_t k = 0x70; k < 0x80; k += 2) f.replace(k, 2, "\xAA\xBB");
    return f;
}

// Each expected function leaves its own field out of its input, so the stored value does not
// depend on what the field held before.
void Store(std::string& f, const Kind& k) { f.replace(k.field, k.width, k.expected(f)); }

// Comparing hex strings makes a failed byte comparison print readably.
std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[3];
    for (const char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<std::uint8_t>(c));
        out += buf;
    }
    return out;
}

class ChecksumRun : public ::testing::Test {
protected:
    test::TempDir dir;
    // dir is declared first, so it is built before these paths are taken from it.
    const std::string save = dir.File("SAVE.DAT");
    const std::string code = dir.File("code.kld");
    test::CliRun Apply(const std::vector<std::string>& tags, const std::string& more = {}) {
        test::WriteBytes(code, CodeFile(tags));
        return RunKeldo("apply " + code + " --save " + save + " " + more);
    }
};

TEST_F(ChecksumRun, EveryKindFamilyIsRightAfterThePatch) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.tag);
        // The save is made consistent first, because a stored value that does not match the file
        // refuses the run, as a later test shows.
        std::string before = SaveBytes();
        Store(before, k);
        test::WriteBytes(save, before);
        const test::CliRun r = Apply({k.tag});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::string expected = Patched(before);
        Store(expected, k);
        EXPECT_EQ(Hex(test::ReadBytes(save)), Hex(expected));
        // Guards against an empty pass: every range covers 0x60, so the patch must change each
        // field.
        EXPECT_NE(expected.substr(k.field, k.width), before.substr(k.field, k.width));
    }
}

TEST_F(ChecksumRun, ALaterTagCoversAnEarlierTagsFieldAndTheDryRunForeseesBoth) {
    // A block's CRC (at 8, over 0..FFB), then a whole-file CRC (at FFC, over
    // 0..FFB) that takes in the block's field.
    const Kind& whole = Kinds()[0];
    // The inner CRC at 8 leaves out its own field; the whole-file CRC at FFC covers bytes 8..B. So
    // the inner CRC has to be stored first, here and in the tag order.
    const Kind inner{"CRC-32/BZIP2 BE 8 0>FFB", 8, 4, [](const std::string& f) {
                         return BigEndian(CrcModel(32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF,
                                                   Range(f, 0, 0xFFB, 8, 4)), 4);
                     }};
    std::string before = SaveBytes();
    Store(before, inner);
    Store(before, whole);
    test::WriteBytes(save, before);
    std::string expected = Patched(before);
    Store(expected, inner);
    Store(expected, whole);

    const test::CliRun dry = Apply({inner.tag, whole.tag}, "--dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    // A dry run writes nothing.
    EXPECT_EQ(test::ReadBytes(save), before);
    for (const Kind* k : {&inner, &whole}) {
        const std::string now = Hex(before.substr(k->field, k->width));
        const std::string next = Hex(expected.substr(k->field, k->width));
        // For example, an LE field whose hex is 78563412 reads as 12345678. With i a size_t, the
        // loop stops at 0 because 0 >= 2 is false, so it never wraps.
        auto value = [&](std::string hex) {  // a little-endian field reads as its number
            if (std::string(k->tag).find(" LE ") == std::string::npos) return hex;
            std::string r;
            for (std::size_t i = hex.size(); i >= 2; i -= 2) r += hex.substr(i - 2, 2);
            return r;
        };
        // The save is consistent, so the stored and current values match and only the new value
        // differs.
        EXPECT_NE(dry.out.find("#CHECKSUM:" + std::string(k->tag) + "\n    stored " + value(now) + "  now " +
                               value(now) + "  new " + value(next)),
                  std::string::npos)
            << dry.out;
    }

    const test::CliRun r = Apply({inner.tag, whole.tag});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Hex(test::ReadBytes(save)), Hex(expected));
}

TEST_F(ChecksumRun, ADefinitionThatDoesNotFitTheSaveWritesNothing) {
    const Kind& crc = Kinds()[0];
    std::string before = SaveBytes();
    Store(before, crc);
    // One flipped bit inside the CRC's range makes the stored CRC wrong for this file.
    before[0x500] ^= 1;  // another slot, another version: the stored CRC is not this file's
    test::WriteBytes(save, before);
    const std::string stored = Hex(before.substr(0xFFC, 4));
    const test::CliRun r = Apply({crc.tag}, "--backup");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("このファイルのチェックサムがコードファイルの指定と合いません"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#CHECKSUM:CRC-32 LE FFC 0>FFB"), std::string::npos);
    // Both values, as numbers.
    std::string number;
    // Reversed byte pairs, because this CRC tag stores its value little-endian.
    for (std::size_t i = stored.size(); i >= 2; i -= 2) number += stored.substr(i - 2, 2);
    EXPECT_NE(r.out.find("ファイルの値: " + number), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("計算した値: "), std::string::npos);
    EXPECT_EQ(test::ReadBytes(save), before);
    // A refused run leaves the file as it was and makes no backup, even with --backup.
    EXPECT_FALSE(test::Exists(save + ".bak"));

    // A field or range past the end of this file does not fit it either.
    const test::CliRun past = Apply({"SUM8 0 1>1000"}, "--backup");
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.out.find("チェックサムの欄か範囲がファイルの外にあります"), std::string::npos) << past.out;
    EXPECT_EQ(test::ReadBytes(save), before);
}

TEST_F(ChecksumRun, AMalformedOrUnsoundTagRefusesTheCodeFileNamingIt) {
    test::WriteBytes(save, SaveBytes());
    const struct {
        const char* tag;
        const char* message;
    } cases[] = {
        {"CRC-99 LE 0", "チェックサムの指定が正しくありません"},        // kind
        {"CRC-32 0 4>", "チェックサムの指定が正しくありません"},        // order
        {"SHA-1 ZZ", "チェックサムの指定が正しくありません"},           // field
        {"SUM8 0 10>4", "チェックサムの指定が正しくありません"},        // range
        {"CRC(16,1021,FFFF,0,0) BE 0", "チェックサムの指定が正しくありません"},  // parameters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        test::WriteBytes(code, CodeFile({c.tag}));
        // show checks the tags of a code file; each bad tag is reported with the error prefix and
        // the tag itself.
        const test::CliRun r = RunKeldo("show " + code);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(std::string("[コードファイルエラー] ") + c.message + " / #CHECKSUM:" + c.tag),
                  std::string::npos)
            << r.out;
    }
    // A whole-file CRC before the block CRC it covers would be stale at once.
    test::WriteBytes(code, CodeFile({"CRC-32 LE FFC 0>FFB", "SUM8 3 10>1F"}));
    const test::CliRun r = RunKeldo("show " + code);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("チェックサムの順序が正しくありません"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#CHECKSUM:CRC-32 LE FFC 0>FFB"), std::string::npos) << r.out;
}

// keldo-cli.exe answers to the same table under Wine (tests/win).
TEST_F(ChecksumRun, TheTableThroughTheCommandLine) {
    test::WriteBytes(save, test::ChecksumTableSave());
    test::WriteBytes(code, test::ChecksumTableCode());
    const test::CliRun dry = RunKeldo("apply " + code + " --save " + save + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    for (const test::ChecksumCheck& c : test::kChecksumTable)
        EXPECT_NE(dry.out.find(test::ChecksumTableDryRun(c)), std::string::npos) << c.kind << "\n" << dry.out;
    const test::CliRun r = RunKeldo("apply " + code + " --save " + save);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The table's save already holds the patched data and the right checksums, so applying it
    // leaves every byte as it was.
    EXPECT_EQ(test::ReadBytes(save), test::ChecksumTableSave());
}

}  // namespace
}  // namespace keldo::checksum_run_test
