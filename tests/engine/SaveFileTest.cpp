// The save-file writer's pieces on real files: the checksum field's new value,
// the session's writes and the name check. The run that puts them together is
// tested in tests/runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "engine/SaveFile.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "support/ErrorNumber.h"
#include "support/SaveFileRunOnce.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

// The field at 0x10 is read most significant byte first, and each written byte adds its new value
// minus its old one, modulo the field's width. "raise" turns byte 1 from 01 into 03, which adds 2,
// so 05 becomes 07. Bytes and fields past the end of the file count as 0, so "11-S7" adds 7 and
// turns 05 into 0C.
TEST(SaveFileSession, ChecksumAfterIsTheOldPlusTheChangeOfEveryByte) {
    const struct {
        const char* name;
        std::string file;
        const char* width;
        const char* line;
        const char* expected;
    } cases[] = {
        // byte 1 is 01 and the field at 10 holds 05
        {"raise", test::CountingBytes(16) + test::ByteString({5}), "1", "1-S3", "07"},
        {"lower", test::CountingBytes(16) + test::ByteString({5}), "1", "1-S0", "04"},
        {"wraps below zero", test::CountingBytes(16) + test::ByteString({0}), "1", "1-S0", "FF"},
        {"wraps below zero, two bytes", test::CountingBytes(16) + test::ByteString({0, 0}), "2", "1-S0", "FFFF"},
        {"leading zeros kept", test::CountingBytes(16) + test::ByteString({0, 0xFE}), "2", "1-S2", "00FF"},
        {"wider field read most significant first", test::CountingBytes(16) + test::ByteString({1, 2}), "2", "1-S3", "0104"},
        {"eight bytes", test::CountingBytes(16) + test::ByteString({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "8", "1-S2",
         "0000000000000000"},
        {"range", test::CountingBytes(16) + test::ByteString({0}), "1", "0>3-FF", "F6"},  // 4 * FF - (0 + 1 + 2 + 3) = 3F6
        {"end below start changes nothing", test::CountingBytes(16) + test::ByteString({9}), "1", "3>1-FF", "09"},
        {"field past the end reads 0", test::CountingBytes(16), "1", "0-S3", "03"},
        {"bytes past the end count from 0", test::CountingBytes(16) + test::ByteString({5}), "1", "11-S7", "0C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.File("SAVE.DAT");
        test::WriteBytes(path, c.file);
        // Both the field address "10" and its width are passed as text, just as the line is.
        EXPECT_EQ(test::ChecksumAfter(test::RealServices().files, path, "10", c.width, c.line), c.expected);
        EXPECT_EQ(test::ReadBytes(path), c.file) << "computing writes nothing";
    }
}

TEST(SaveFileSession, ChecksumAfterFailsWithTheNumberOfItsError) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, test::CountingBytes());
    const struct {
        std::string file, address, width, line;
        int error;
    } cases[] = {
        {path, "10", "0", "0-S1", 5},
        {path, "10", "9", "0-S1", 5},
        {path, "10", "x", "0-S1", 13},
        {path, "1G", "1", "0-S1", 13},
        {path, "10", "1", "0-ZZ", 13},
        {dir.File("NONE.DAT"), "10", "1", "0-S1", 53},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::ErrorNumberOf([&] { (void)test::ChecksumAfter(test::RealServices().files, c.file, c.address, c.width, c.line); }), c.error)
            << c.address << " " << c.width << " " << c.line;
}

// Lines that overlap: the field follows the bytes the file finally holds, not
// the sum of each line's change measured against the old content.
TEST(SaveFileSession, ChecksumFollowsTheNetChangeOfOverlappingLines) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    test::WriteBytes(path, test::CountingBytes(16) + test::ByteString({0x10}));
    const std::vector<EditEngine::WritePlan> plans = {EditEngine::WritePlanOf("0>3-FF"), EditEngine::WritePlanOf("1-00"),
                                                      EditEngine::WritePlanOf("2-05")};
    const EditEngine::ChecksumField field{0x10, 1};
    EditEngine::SaveFileSession file(test::RealServices().files, path, platform::FileAccess::ReadWrite);
    // The new value is computed from all three plans before any of them is written, while the file
    // still holds its old bytes, and only then are the field and the plans written.
    const std::uint64_t value = file.ChecksumAfter(field, plans);
    file.ChecksumWrite(field, value);
    for (const auto& plan : plans) file.Write(plan);
    // The session is closed before the file is read back.
    file.Close();
    const std::string after = test::ReadBytes(path);
    EXPECT_EQ(after.substr(0, 4), test::ByteString({0xFF, 0x00, 0x05, 0xFF}));
    // old 10, plus (FF + 00 + 05 + FF) - (0 + 1 + 2 + 3) = 0x1FD, modulo 256
    EXPECT_EQ(static_cast<unsigned char>(after[16]), (0x10 + 0x203 - 6) & 0xFF);
}

TEST(SaveFileSession, ALargeRangeIsWrittenWhole) {
    test::TempDir dir;
    const std::string path = dir.File("SAVE.DAT");
    // The file starts empty, so byte 0 reads back as zero and the pattern fills from 1 on. With
    // 0x300000 bytes from 1 to 0x300000 there are 0x100000 repetitions, so the size is 0x300001.
    test::WriteBytes(path, "");
    // three bytes a repetition, across block ends, the last one running past END
    {
        // The inner braces end the session before the file is read back.
        EditEngine::SaveFileSession file(test::RealServices().files, path, platform::FileAccess::ReadWrite);
        file.Write(EditEngine::WritePlanOf("1>300000-ABCDEF"));
    }
    const std::string after = test::ReadBytes(path);
    ASSERT_EQ(after.size(), 1u + 3 * (0x2FFFFF / 3 + 1));
    EXPECT_EQ(after[0], '\0');
    // Sampling every 99991st byte checks the pattern's phase, (k - 1) % 3, across many block ends
    // without walking all three million bytes.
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
    // The bytes are the top byte of each step of a linear congruential sequence, so the content is
    // fixed from run to run.
    for (char& c : content) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    test::WriteBytes(path, content);
    // the field: the last eight bytes; the range: from 3 to 20 bytes past the end
    const std::size_t field = content.size() - 8;
    std::uint64_t expected = 0;
    for (std::size_t k = field; k < content.size(); ++k) expected = (expected << 8) | static_cast<unsigned char>(content[k]);
    // END at size + 18 leaves an odd number of bytes from 3, so the last 5A A5 repetition runs one
    // byte past it, to size + 19. Bytes past the file count as old 0. The range covers the field
    // itself, and the uint64 arithmetic wraps exactly as an eight-byte field does.
    for (std::size_t k = 3; k < content.size() + 20; ++k) {
        const int now = k < content.size() ? static_cast<unsigned char>(content[k]) : 0;
        expected += static_cast<std::uint64_t>((k - 3) % 2 == 0 ? 0x5A : 0xA5) - static_cast<std::uint64_t>(now);
    }
    char address[16];
    std::snprintf(address, sizeof address, "%zX", field);
    char line[32];
    std::snprintf(line, sizeof line, "3>%zX-5AA5", content.size() + 18);
    // ChecksumText gives the expected value as the text for an eight-byte field.
    EXPECT_EQ(test::ChecksumAfter(test::RealServices().files, path, address, "8", line), EditEngine::ChecksumText(expected, 8));
}

TEST(SaveFileNameMatches, ComparesTheEndingOnly) {
    // Only the ending is compared, case ignored, with no folder boundary needed, so "XSAVE01.DAT"
    // matches. A path shorter than the name does not match, and an empty name matches any path.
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
