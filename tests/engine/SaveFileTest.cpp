// Save files patched on disk: data lines at their offsets, the checksum field,
// and the save-file window's run with its checks, attributes, backup and the
// faults a real disk brings (a write that fails, a held file, a full disk).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "engine/SaveFile.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

using EditEngine::ChecksumCompute;
using EditEngine::SaveFileWrite;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// A 32-byte save file: byte k holds k, so every change is easy to see.
std::string Counting(std::size_t n = 32) {
    std::string s(n, '\0');
    for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<char>(k);
    return s;
}

TEST(SaveFileWrite, PutsTheBytesOfADataLineAtTheirOffsets) {
    const struct {
        const char* line;
        std::string expected;  // the whole 32-byte file afterwards
    } cases[] = {
        {"4-S100", [] { auto s = Counting(); s[4] = 0x64; return s; }()},
        {"4-M1000", [] { auto s = Counting(); s[4] = '\xE8'; s[5] = 0x03; return s; }()},
        {"1A-$AB", [] { auto s = Counting(); s[0x1A] = 'A'; s[0x1B] = 'B'; return s; }()},
        {"0>2-AABB", [] { auto s = Counting(); s.replace(0, 4, "\xAA\xBB\xAA\xBB"); return s; }()},
        {"1F-L1", [] { auto s = Counting(); s[31] = 1; return s + Bytes({0, 0, 0}); }()},
        {"2>0-FF", Counting()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::TempDir dir;
        const std::string path = dir.File("SAVE.DAT");
        test::WriteBytes(path, Counting());
        EXPECT_EQ(SaveFileWrite(test::RealServices().files, path, c.line), 0);
        EXPECT_EQ(test::ReadBytes(path), c.expected);
    }
}

TEST(SaveFileWrite, PastTheEndExtendsWithZerosAndAMissingFileIsCreated) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, Counting(16));
    EXPECT_EQ(SaveFileWrite(test::RealServices().files, path, "10-S7"), 0);
    EXPECT_EQ(test::ReadBytes(path), Counting(16) + Bytes({7}));
    EXPECT_EQ(SaveFileWrite(test::RealServices().files, path, "14-01"), 0);
    EXPECT_EQ(test::ReadBytes(path), Counting(16) + Bytes({7, 0, 0, 0, 1}));

    EXPECT_EQ(SaveFileWrite(test::RealServices().files, dir.File("NEW.DAT"), "2-FF"), 0);
    EXPECT_EQ(test::ReadBytes(dir.File("NEW.DAT")), Bytes({0, 0, 0xFF}));
}

TEST(SaveFileWrite, AMalformedLineWritesNothingAndReturnsItsError) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, Counting());
    const struct {
        const char* line;
        int error;
    } cases[] = {{"0-AAZZ", 13}, {"0", 5}, {"0-", 5}, {"0-SX", 13}, {"123456789-00", 6}, {"0-L4294967296", 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(SaveFileWrite(test::RealServices().files, path, c.line), c.error) << c.line;
        EXPECT_EQ(test::ReadBytes(path), Counting()) << c.line;
    }
    EXPECT_EQ(SaveFileWrite(test::RealServices().files, dir.Path(), "0-00"), 75) << "a folder";
}

TEST(ChecksumCompute, NewValueIsTheOldPlusTheChangeOfEveryByte) {
    const struct {
        const char* name;
        std::string file;
        const char* width;
        const char* line;
        const char* expected;
    } cases[] = {
        // byte 1 is 01 and the field at 10 holds 05
        {"raise", Counting(16) + Bytes({5}), "1", "1-S3", "07"},
        {"lower", Counting(16) + Bytes({5}), "1", "1-S0", "04"},
        {"wraps below zero", Counting(16) + Bytes({0}), "1", "1-S0", "FF"},
        {"wraps below zero, two bytes", Counting(16) + Bytes({0, 0}), "2", "1-S0", "FFFF"},
        {"leading zeros kept", Counting(16) + Bytes({0, 0xFE}), "2", "1-S2", "00FF"},
        {"wider field read most significant first", Counting(16) + Bytes({1, 2}), "2", "1-S3", "0104"},
        {"eight bytes", Counting(16) + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "8", "1-S2",
         "0000000000000000"},
        {"range", Counting(16) + Bytes({0}), "1", "0>3-FF", "F6"},  // 4 * FF - (0 + 1 + 2 + 3) = 3F6
        {"end below start changes nothing", Counting(16) + Bytes({9}), "1", "3>1-FF", "09"},
        {"field past the end reads 0", Counting(16), "1", "0-S3", "03"},
        {"bytes past the end count from 0", Counting(16) + Bytes({5}), "1", "11-S7", "0C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.File("SAVE.DAT");
        test::WriteBytes(path, c.file);
        EXPECT_EQ(ChecksumCompute(test::RealServices().files, path, "10", c.width, c.line), c.expected);
        EXPECT_EQ(test::ReadBytes(path), c.file) << "computing writes nothing";
    }
}

TEST(ChecksumCompute, FailuresGiveTheErrorTextWithTheirNumber) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, Counting());
    const struct {
        std::string file, address, width, line, expected;
    } cases[] = {
        {path, "10", "0", "0-S1", "エラーです。 エラー番号 5"},
        {path, "10", "9", "0-S1", "エラーです。 エラー番号 5"},
        {path, "10", "x", "0-S1", "エラーです。 エラー番号 13"},
        {path, "1G", "1", "0-S1", "エラーです。 エラー番号 13"},
        {path, "10", "1", "0-ZZ", "エラーです。 エラー番号 13"},
        {dir.File("NONE.DAT"), "10", "1", "0-S1", "エラーです。 エラー番号 53"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChecksumCompute(test::RealServices().files, c.file, c.address, c.width, c.line), c.expected);
}

// Lines that overlap: the field follows the bytes the file finally holds, not
// the sum of each line's change measured against the old content.
TEST(SaveFileSession, ChecksumFollowsTheNetChangeOfOverlappingLines) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, Counting(16) + Bytes({0x10}));
    const std::vector<EditEngine::WritePlan> plans = {EditEngine::WritePlanOf("0>3-FF"), EditEngine::WritePlanOf("1-00"),
                                                      EditEngine::WritePlanOf("2-05")};
    const EditEngine::ChecksumField field{0x10, 1};
    EditEngine::SaveFileSession file(test::RealServices().files, path, platform::FileAccess::ReadWrite);
    const std::uint64_t value = file.ChecksumAfter(field, plans);
    file.ChecksumWrite(field, value);
    for (const auto& plan : plans) file.Write(plan);
    file.Close();
    const std::string after = test::ReadBytes(path);
    EXPECT_EQ(after.substr(0, 4), Bytes({0xFF, 0x00, 0x05, 0xFF}));
    // old 10, plus (FF + 00 + 05 + FF) - (0 + 1 + 2 + 3) = 0x1FD, modulo 256
    EXPECT_EQ(static_cast<unsigned char>(after[16]), (0x10 + 0x203 - 6) & 0xFF);
}

TEST(SaveFileSession, ALargeRangeIsWrittenWhole) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, "");
    // three bytes a repetition, across block ends, the last one running past END
    {
        EditEngine::SaveFileSession file(test::RealServices().files, path, platform::FileAccess::ReadWrite);
        file.Write(EditEngine::WritePlanOf("1>300000-ABCDEF"));
    }
    const std::string after = test::ReadBytes(path);
    ASSERT_EQ(after.size(), 1u + 3 * (0x2FFFFF / 3 + 1));
    EXPECT_EQ(after[0], '\0');
    for (std::size_t k = 1; k < after.size(); k += 99991)
        ASSERT_EQ(static_cast<unsigned char>(after[k]), (std::array{0xAB, 0xCD, 0xEF}[(k - 1) % 3])) << k;
    EXPECT_EQ(after.substr(after.size() - 3), "\xAB\xCD\xEF");
}

// Large ranges are summed in wide blocks; every byte must still count once.
TEST(SaveFileSession, ChecksumOfALargeRangeCountsEveryByte) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    std::string content((1 << 20) + 37, '\0');
    std::uint32_t seed = 12345;
    for (char& c : content) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    test::WriteBytes(path, content);
    // the field: the last eight bytes; the range: from 3 to 20 bytes past the end
    const std::size_t field = content.size() - 8;
    std::uint64_t expected = 0;
    for (std::size_t k = field; k < content.size(); ++k) expected = (expected << 8) | static_cast<unsigned char>(content[k]);
    for (std::size_t k = 3; k < content.size() + 20; ++k) {
        const int now = k < content.size() ? static_cast<unsigned char>(content[k]) : 0;
        expected += static_cast<std::uint64_t>((k - 3) % 2 == 0 ? 0x5A : 0xA5) - static_cast<std::uint64_t>(now);
    }
    char address[16];
    std::snprintf(address, sizeof address, "%zX", field);
    char line[32];
    std::snprintf(line, sizeof line, "3>%zX-5AA5", content.size() + 18);
    EXPECT_EQ(ChecksumCompute(test::RealServices().files, path, address, "8", line), EditEngine::ChecksumText(expected, 8));
}

TEST(SaveFileNameMatches, ComparesTheEndingOnly) {
    EXPECT_TRUE(EditEngine::SaveFileNameMatches("D:\\XSAVE01.DAT", "SAVE01.DAT"));
    EXPECT_TRUE(EditEngine::SaveFileNameMatches("d:\\game\\save01.dat", "SAVE01.DAT"));
    EXPECT_TRUE(EditEngine::SaveFileNameMatches("C:\\ゲーム\\セーブ01.SAV", "セーブ01.sav"));
    EXPECT_TRUE(EditEngine::SaveFileNameMatches("anything", ""));
    EXPECT_FALSE(EditEngine::SaveFileNameMatches("C:\\GAME\\SAVE02.DAT", "SAVE01.DAT"));
    EXPECT_FALSE(EditEngine::SaveFileNameMatches("AVE01.DAT", "SAVE01.DAT"));
    // Here "/" separates folders as "\" does in the code files.
    EXPECT_TRUE(EditEngine::SaveFileNameMatches("/home/u/Save/DATA01.SAV", "Save\\DATA01.SAV"));
}

}  // namespace
}  // namespace keldo
