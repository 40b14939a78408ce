// Text files on disk: CP932 bytes, CR LF line ends, replacement without loss.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "engine/FileCtrl.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "base/KeldoError.h"
#include "support/ErrorNumber.h"
#include "support/TestSupport.h"

namespace keldo {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(TextFile, WriteJoinsWithCrLfAndReadsBack) {
    TempDir dir;
    const std::string path = dir.File("a.txt");
    ASSERT_EQ(FileCtrl::TextFileWrite(test::RealServices().files, path, {"a", "b"}), 0);
    EXPECT_EQ(ReadBytes(path), "a\r\nb");
    EXPECT_EQ(FileCtrl::TextFileRead(test::RealServices().files, path), (std::vector<std::string>{"a", "b"}));
}

TEST(TextFile, JapaneseIsStoredAsShiftJis) {
    TempDir dir;
    const std::string path = dir.File("j.txt");
    // 表 has 0x5C as its second byte; ～ and － are the CP932 mappings.
    ASSERT_EQ(FileCtrl::TextFileWrite(test::RealServices().files, path, {"#LastPath:C:\\ゲーム\\表\\", "～－"}), 0);
    EXPECT_EQ(ReadBytes(path), "#LastPath:C:\\\x83\x51\x81\x5b\x83\x80\\\x95\x5c\\\r\n\x81\x60\x81\x7c");
    EXPECT_EQ(FileCtrl::TextFileRead(test::RealServices().files, path), (std::vector<std::string>{"#LastPath:C:\\ゲーム\\表\\", "～－"}));
}

TEST(TextFile, SplitsOnlyAtCrLf) {
    TempDir dir;
    const std::string path = dir.File("r.txt");
    struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\n", {"a", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\nb\rc", {"a\nb\rc"}},
    };
    for (const auto& c : cases) {
        WriteBytes(path, c.bytes);
        EXPECT_EQ(FileCtrl::TextFileRead(test::RealServices().files, path), c.lines);
    }
}

TEST(TextFile, ReadErrorsCarryTheirNumbers) {
    TempDir dir;
    struct {
        std::string path;
        int number;
    } cases[] = {{dir.File("missing.txt"), 53}, {dir.Path(), 75}, {"", 75}, {dir.File("fifo"), 75}};
    // A FIFO nobody writes to: refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    for (const auto& c : cases) EXPECT_EQ(test::ErrorNumberOf([&] { FileCtrl::TextFileRead(test::RealServices().files, c.path); }), c.number) << c.path;
    for (const auto access : {platform::FileAccess::Read, platform::FileAccess::ReadWrite})
        EXPECT_EQ(test::ErrorNumberOf([&] { (void)test::RealServices().files.FileOpen(dir.File("fifo"), access); }), 75);
}

TEST(TextFile, FailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir.File("KELDO.CFG");
    WriteBytes(path, "old\r\ncontent");
    ::chmod(path.c_str(), 0444);
    EXPECT_NE(FileCtrl::TextFileWrite(test::RealServices().files, path, {"new"}), 0);
    EXPECT_EQ(ReadBytes(path), "old\r\ncontent");
    ::chmod(path.c_str(), 0644);

    // Text that has no Shift-JIS form is refused before the file is touched.
    EXPECT_NE(FileCtrl::TextFileWrite(test::RealServices().files, path, {"emoji 😀"}), 0);
    EXPECT_EQ(ReadBytes(path), "old\r\ncontent");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "nothing beside it";
}

// The settings file and code files go through the same safe write as the
// saves: the file keeps its mode, a link at the name the new content is made
// under or at the file's own name is never followed, and a new file gets the
// mode a new file of the user's gets.
TEST(TextFile, WriteKeepsTheModeAndFollowsNoLink) {
    TempDir dir;
    const std::string path = dir.File("KELDO.CFG");
    WriteBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    const std::string victim = dir.File("victim");
    WriteBytes(victim, "someone else's");
    const std::string temporary = path + ".keldo-" + std::to_string(::getpid()) + ".tmp";
    ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
    ASSERT_EQ(FileCtrl::TextFileWrite(test::RealServices().files, path, {"new"}), 0);
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(ReadBytes(victim), "someone else's");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(test::Exists(temporary));

    // A link in the file's place: the link becomes the file, what it points to stays.
    const std::string linked = dir.File("out.kld");
    ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);
    ASSERT_EQ(FileCtrl::TextFileWrite(test::RealServices().files, linked, {"code"}), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(linked));
    EXPECT_EQ(ReadBytes(linked), "code");
    EXPECT_EQ(ReadBytes(victim), "someone else's");

    const mode_t mask = ::umask(022);
    ASSERT_EQ(FileCtrl::TextFileWrite(test::RealServices().files, dir.File("new.kld"), {"x"}), 0);
    ::umask(mask);
    ASSERT_EQ(::stat(dir.File("new.kld").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(TextFile, ExistsOnlyForFiles) {
    TempDir dir;
    const std::string file = dir.File("f.dat");
    WriteBytes(file, "x");
    ::chmod(file.c_str(), 0444);
    EXPECT_TRUE(FileCtrl::FileExists(test::RealServices().files, file));
    EXPECT_FALSE(FileCtrl::FileExists(test::RealServices().files, dir.Path()));
    EXPECT_FALSE(FileCtrl::FileExists(test::RealServices().files, dir.File("none")));
    EXPECT_FALSE(FileCtrl::FileShellOpen(test::RealServices().files, test::RealServices().system, dir.File("none")));
}

}  // namespace
}  // namespace keldo
