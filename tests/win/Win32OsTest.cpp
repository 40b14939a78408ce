// The Win32 platform layer against the real system (under Wine): code page
// 932, files and their attributes, the registry, processes and the system.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codefile/DclKeldo.h"
#include "engine/FileCtrl.h"
#include "platform/SafeWrite.h"
#include "base/KeldoError.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/win32/Wide.h"
#include "ScratchFolder.h"
#include "support/ErrorNumber.h"
#include "support/Services.h"

namespace {

using keldo::KeldoError;
using keldo::platform::PathKind;
using keldo::test::RealServices;
using keldo::test::ScratchFolder;
using keldo::win32::Narrow;
using keldo::win32::Widen;

// Returns the running test program's own path. A null module means the executable itself, and n is
// the count of characters copied, so the string carries no terminator.
std::wstring ThisExe() {
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::wstring(buf, n);
}

// Reads the file's bytes straight through CreateFileW, past the platform layer, so tests see
// exactly what is on disk. A file that cannot be opened gives "<missing>", which no expected
// content equals. The loop ends when ReadFile fails or reports zero bytes at the end of the file.
std::string ReadRaw(const std::string& path) {
    std::string data;
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
    ::CloseHandle(h);
    return data;
}

// Writes the bytes as the whole file, emptying any existing one through CREATE_ALWAYS. If the open
// fails, the fatal assertion leaves only this helper, so the calling test goes on and fails at its
// own checks.
void WriteRaw(const std::string& path, const std::string& bytes) {
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::CloseHandle(h);
}

using keldo::test::ErrorNumberOf;

// ------------------------------------------------------------ code page 932

struct Cp932Case {
    // Label that PrintTo shows for the case. utf8 and sjis are two spellings of one text, compared
    // byte for byte in both directions.
    const char* name;
    const char* utf8;
    const char* sjis;
};
// Lets gtest name a failing case by its label instead of dumping the struct's pointers.
void PrintTo(const Cp932Case& c, std::ostream* os) { *os << c.name; }

class Cp932RoundTrip : public testing::TestWithParam<Cp932Case> {};

// One expected byte string serves whatever locale the process runs under, so both conversions must
// use code page 932 and not the system's own ANSI code page.
TEST_P(Cp932RoundTrip, BothWaysWhateverTheLocale) {
    std::string sjis;
    // Asserted, so a refused conversion stops the case before a half-filled string is compared.
    ASSERT_TRUE(keldo::platform::Utf8ToAnsi(GetParam().utf8, sjis));
    EXPECT_EQ(sjis, GetParam().sjis);
    EXPECT_EQ(keldo::platform::AnsiToUtf8(GetParam().sjis), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Cp932RoundTrip,
    testing::Values(Cp932Case{"HalfWidthKana", "ﾌｧｲﾙ用ｺｰﾄﾞ", "\xCC\xA7\xB2\xD9\x97\x70\xBA\xB0\xC4\xDE"},
                    // Microsoft's table: 8160 is U+FF5E and 817C is U+FF0D (not the JIS wave dash and minus).
                    Cp932Case{"MicrosoftMappings", "～－", "\x81\x60\x81\x7C"},
                    // Second bytes that are "\" in ASCII: 表 is 95 5C, ソ is 83 5C.
                    Cp932Case{"BackslashSecondBytes", "表示\\ソ", "\x95\x5C\x8E\xA6\x5C\x83\x5C"},
                    // NEC and IBM extensions are part of the code page.
                    Cp932Case{"NecAndIbmExtensions", "①髙", "\x87\x40\xFB\xFC"},
                    Cp932Case{"Ascii", "C:\\Game\\save.dat", "C:\\Game\\save.dat"}));

// Utf8ToAnsi reports failure for a character with no code in the page instead of writing a
// substitute, so callers can refuse such text.
TEST(Cp932, RefusesCharactersOutsideTheCodePage) {
    std::string out;
    EXPECT_FALSE(keldo::platform::Utf8ToAnsi("한국", out));
    EXPECT_FALSE(keldo::platform::Utf8ToAnsi("save😀.dat", out));
    // No best fit either: the JIS wave dash has no code of its own in CP932.
    EXPECT_FALSE(keldo::platform::Utf8ToAnsi("〜", out));
}

TEST(Cp932, MalformedBytesBecomeReplacementCharacters) {
    // A lead byte at the end, and a lead byte followed by a byte that cannot trail.
    EXPECT_EQ(keldo::platform::AnsiToUtf8("A\x95"), "A\xEF\xBF\xBD");
    // Only the lead byte is lost. The space that cannot trail it is kept as its own character,
    // giving one replacement character followed by " OK".
    EXPECT_EQ(keldo::platform::AnsiToUtf8("\x81\x20OK"), "\xEF\xBF\xBD OK");
    // The first pair decodes as one character, and the lone lead byte at the end becomes one
    // replacement character.
    EXPECT_EQ(keldo::platform::AnsiToUtf8("\x95\x5C\x81"), "表\xEF\xBF\xBD");
}

// ------------------------------------------------------------------- files

// A code file is converted piece by piece as it is read: wherever the pieces
// are cut (inside a two-byte character, next to a byte that is no character,
// in a run with no byte that always ends a character), the text is the whole's.
TEST(Cp932, PiecesCutAnywhereDecodeAsTheWhole) {
    // Each sample is checked only against its own whole conversion by AnsiToUtf8, so the samples
    // need no expected text.
    const std::string samples[] = {
        "#FILE:\x95\x5c\x83\x5c.SAV\r\n'\x83\x52\x83\x81\r\n\xb1\xb2 half\r\n\x81\x40x",
        "\x85\x81\x40\r\n\x81\r\n\x81\n\x80\xa0\xfd\xff\x82\xa0\r\nend\x81",
        "\x95\x5c\x83\x5c\x85\x81\x40\x81\x81\xb1\x95",
    };
    // Feeds one decoder the pieces between successive cuts, then the rest, then Finish. For cuts
    // {3} on 10 bytes, the pieces are bytes 0 to 3 and 3 to 10. The cuts must rise, since cut - at
    // would otherwise wrap.
    const auto decode = [](const std::string& bytes, const std::vector<std::size_t>& cuts) {
        keldo::platform::AnsiDecoder decoder;
        std::string out;
        std::size_t at = 0;
        for (const std::size_t cut : cuts) {
            out += decoder.Decode(std::string_view(bytes).substr(at, cut - at));
            at = cut;
        }
        out += decoder.Decode(std::string_view(bytes).substr(at));
        // Finish gives out whatever the decoder still holds back, such as a lead byte at the very
        // end. Without it, that byte's replacement character would be missing from the result.
        out += decoder.Finish();
        return out;
    };
    for (const std::string& bytes : samples) {
        const std::string whole = keldo::platform::AnsiToUtf8(bytes);
        std::vector<std::size_t> every;
        // Tries every single cut from 1 to size - 1. A cut at 0 or at the end would only add an
        // empty piece.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            EXPECT_EQ(decode(bytes, {cut}), whole) << "cut at " << cut;
            every.push_back(cut);
        }
        // All cuts at once make every piece one byte long, the hardest case for a held-back lead
        // byte.
        EXPECT_EQ(decode(bytes, every), whole) << "one byte a piece";
    }
}

TEST(Files, TextFilesAreShiftJisWithCrLfOnDisk) {
    ScratchFolder folder;
    const std::string path = folder.File(L"KELDO.CFG");
    // Three lines with the last one empty, while the expected file has exactly two CR LF pairs.
    // Lines are therefore joined with CR LF, an empty last line adds none, and reading splits the
    // same bytes back into all three.
    const std::vector<std::string> lines = {"#LastPath:C:\\ゲーム\\表示\\", "ﾌｧｲﾙ", ""};
    // TextFileWrite returns 0 on success and non-zero on failure, which the next test relies on.
    ASSERT_EQ(keldo::FileCtrl::TextFileWrite(RealServices().files, path, lines), 0);
    EXPECT_EQ(ReadRaw(path), "#LastPath:C:\\\x83\x51\x81\x5B\x83\x80\\\x95\x5C\x8E\xA6\\\r\n\xCC\xA7\xB2\xD9\r\n");
    EXPECT_EQ(keldo::FileCtrl::TextFileRead(RealServices().files, path), lines);
}

TEST(Files, TextFileWriteRefusesTextOutsideTheCodePage) {
    ScratchFolder folder;
    const std::string path = folder.File(L"out.txt");
    WriteRaw(path, "old");
    // The refused text must leave the existing file untouched, so the text is checked before
    // anything is written.
    EXPECT_NE(keldo::FileCtrl::TextFileWrite(RealServices().files, path, {"한국"}), 0);
    EXPECT_EQ(ReadRaw(path), "old");
}

TEST(Files, ReplaceLeavesNoTemporaryFileBehind) {
    ScratchFolder folder;
    const std::string path = folder.File(L"save.dat");
    WriteRaw(path, std::string(1000, 'x'));
    // A write over an existing file reports Replaced. The data holds NUL bytes, so the length 3 is
    // given to keep them in the string.
    EXPECT_EQ(keldo::platform::WriteFileWhole(RealServices().files, path, std::string("\0\1\2", 3)).result,
              keldo::platform::SafeWriteResult::Replaced);
    EXPECT_EQ(ReadRaw(path), std::string("\0\1\2", 3));
    // Only the target name is left in the folder, so any temporary file used for the replace is
    // gone.
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"save.dat"});
}

TEST(Files, ReadOnlyFileIsNotReplaced) {
    ScratchFolder folder;
    // A Japanese name, so the path crosses the UTF-8 to UTF-16 conversion on its way to the
    // system.
    const std::string path = folder.File(L"設定.cfg");
    WriteRaw(path, "kept");
    ASSERT_TRUE(::SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_READONLY));
    auto* os = &RealServices().files;
    EXPECT_EQ(keldo::platform::WriteFileWhole(*os, path, "new").error, 75);
    EXPECT_EQ(ReadRaw(path), "kept");
    // The read-only attribute survives the failed write. ScratchFolder clears it again before
    // removing the folder.
    EXPECT_EQ(::GetFileAttributesW(Widen(path).c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    EXPECT_EQ(folder.Names().size(), 1u);
}

TEST(Files, ReadErrorsByKind) {
    ScratchFolder folder;
    const std::string file = folder.File(L"code.kld");
    WriteRaw(file, "0123456789");
    auto* os = &RealServices().files;
    struct Case {
        const char* what;
        std::string path;
        std::size_t max;
        int error;
    };
    // A missing file and a missing folder give the same number, as do an empty name and a folder.
    // The limit is inclusive: 10 bytes pass with max 10 and fail with 9. A 0 means the call threw
    // nothing.
    const Case cases[] = {
        {"missing file", folder.File(L"none.kld"), 100, 53},
        {"missing folder", folder.File(L"none\\code.kld"), 100, 53},
        {"empty name", "", 100, 75},
        {"a folder", folder.File(L""), 100, 75},
        {"larger than allowed", file, 9, 7},
        {"exactly the limit", file, 10, 0},
    };
    std::string pieces;
    // Collects every piece and returns true, the answer that asks for more.
    const auto gather = [&](std::string_view piece) {
        pieces += piece;
        return true;
    };
    for (const Case& c : cases) {
        // Both readers must report the same number for every case, whole and in pieces.
        EXPECT_EQ(ErrorNumberOf([&] { os->ReadFileBytes(c.path, c.max); }), c.error) << c.what;
        EXPECT_EQ(ErrorNumberOf([&] { os->ReadFileInPieces(c.path, c.max, gather); }), c.error) << c.what;
    }
    EXPECT_EQ(os->ReadFileBytes(file, 10), "0123456789");

    // A large file in pieces: the same bytes, and no more reading once told to stop.
    std::string large;
    // Adds decimal lines until the text passes 2^20 + 7 bytes, long enough that the test expects
    // it to arrive in more than one piece.
    for (int i = 0; large.size() < (1u << 20) + 7; ++i) large += std::to_string(i) + "\r\n";
    WriteRaw(file, large);
    pieces.clear();
    int count = 0;
    os->ReadFileInPieces(file, large.size(), [&](std::string_view piece) {
        ++count;
        return gather(piece);
    });
    EXPECT_EQ(pieces, large);
    EXPECT_GT(count, 1);
    count = 0;
    // The callback returns true on its first call (count 1) and false on its second (count 2).
    // Reading stops there, so the count stays 2 although more pieces remain.
    os->ReadFileInPieces(file, large.size(), [&](std::string_view) { return ++count < 2; });
    EXPECT_EQ(count, 2);
}

TEST(Files, StatTellsFilesFromFolders) {
    ScratchFolder folder;
    const std::string file = folder.File(L"a.txt");
    WriteRaw(file, "");
    auto* os = &RealServices().files;
    EXPECT_EQ(os->Stat(file), PathKind::File);
    // folder.File(L"") ends in a separator, because appending an empty name to a path adds one.
    // Such a path still counts as a directory.
    EXPECT_EQ(os->Stat(folder.File(L"")), PathKind::Directory);
    EXPECT_EQ(os->Stat(folder.File(L"b.txt")), PathKind::Missing);
    // An empty path is reported Missing rather than raising an error.
    EXPECT_EQ(os->Stat(""), PathKind::Missing);
}

// ------------------------------------------------------- the system, processes

TEST(System, WineCountsAsTheNtFamily) {
    auto* os = &RealServices().system;
    // 2 is the platform id of the NT family, and the host name below is chosen from it.
    EXPECT_EQ(os->WindowsPlatformId(), 2);
    EXPECT_EQ(keldo::DclKeldo::HostOsNameFor(os->WindowsPlatformId()), "WINDOWS_NT/2000");
}

TEST(System, WindowsDirectoryHasNoTrailingSeparator) {
    const std::string dir = RealServices().system.WindowsDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '\\');
    // With no trailing separator, appending "\\system32" gives exactly one separator between the
    // parts.
    EXPECT_EQ(RealServices().files.Stat(dir + "\\system32"), PathKind::Directory);
}

TEST(System, ProgramDirectoryIsTheExeFolder) {
    const std::wstring exe = ThisExe();
    // The expected folder is the executable's path up to, but not including, its last backslash,
    // converted to UTF-8.
    EXPECT_EQ(RealServices().system.ProgramDirectory(), Narrow(exe.substr(0, exe.rfind(L'\\'))));
}

// Runs this test program with the arguments; returns its exit code.
DWORD RunSelf(const std::wstring& args, HANDLE* keepRunning = nullptr) {
    // The executable path is quoted so spaces in it survive CreateProcessW's parsing, and the
    // arguments follow after one space.
    std::wstring command = L"\"" + ThisExe() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // 99 marks a process that could not start. It is also what the caller gets if
    // GetExitCodeProcess fails.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 99;
    ::CloseHandle(pi.hThread);
    // With keepRunning, the caller receives the process handle and must wait for and close it. The
    // return value is then 0, without waiting.
    if (keepRunning) {
        *keepRunning = pi.hProcess;
        return 0;
    }
    ::WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 99;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    return code;
}

TEST(SingleInstance, SecondCopyIsRefusedUntilTheFirstEnds) {
    // The names carry this process's id, so concurrent test runs do not share events.
    const std::wstring name = L"Local\\KeldoTest-" + std::to_wstring(::GetCurrentProcessId());
    // Both events are manual-reset and start unsignalled. The holding copy is expected to set held
    // once it owns the lock, then wait for release before it exits.
    HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, (name + L".held").c_str());
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, (name + L".release").c_str());
    ASSERT_TRUE(held && release);

    // The probe exits 1 when it could take the lock and 0 when it was refused, as the messages
    // say.
    EXPECT_EQ(RunSelf(L"--probe-instance"), 1u) << "with no copy running the lock is free";
    HANDLE first = nullptr;
    RunSelf(L"--hold-instance " + name, &first);
    ASSERT_TRUE(first);
    // Waiting for held first is required, because probing before the first copy owns the lock
    // would find the lock free.
    ASSERT_EQ(::WaitForSingleObject(held, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(RunSelf(L"--probe-instance"), 0u) << "a second copy must be refused";
    ::SetEvent(release);
    ASSERT_EQ(::WaitForSingleObject(first, 20000), WAIT_OBJECT_0);
    DWORD firstCode = 0;
    ::GetExitCodeProcess(first, &firstCode);
    EXPECT_EQ(firstCode, 1u) << "the first copy took the lock";
    // After the holder exits, the probe takes the lock again with no cleanup done here.
    EXPECT_EQ(RunSelf(L"--probe-instance"), 1u) << "the lock goes with the process that held it";
    ::CloseHandle(first);
    ::CloseHandle(held);
    ::CloseHandle(release);
}

// ------------------------------------------------------------------ registry

class Registry : public testing::Test {
protected:
    void SetUp() override {
        // A per-process key under the current user. TearDown removes it with all its values, even
        // when the test fails.
        m_subkey = L"Software\\KeldoTest-" + std::to_wstring(::GetCurrentProcessId());
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, m_subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr),
                  ERROR_SUCCESS);
        m_key = key;
    }
    void TearDown() override {
        if (m_key) ::RegCloseKey(m_key);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_subkey.c_str());
    }
    std::string Subkey() const { return Narrow(m_subkey); }
    // The bytes of a UTF-8 string, as they are stored through SetValue.
    static std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    std::wstring m_subkey;
    HKEY m_key = nullptr;
};

TEST_F(Registry, TextNumbersAndLongTextRoundTrip) {
    const auto key = RealServices().registry.RegistryOpen(keldo::platform::RegistryRoot::CurrentUser, Subkey(),
                                                          keldo::platform::RegistryAccess::QueryAndSetValue);
    const std::string longText(300, 'x');
    const std::string japanese = "C:\\ゲーム\\表示";
    // 0x12345678 in little-endian order, the layout of a stored DWORD value.
    const std::vector<std::uint8_t> dword = {0x78, 0x56, 0x34, 0x12};
    key->SetValue("インストール先", keldo::platform::kRegSz, Bytes(japanese));
    key->SetValue("Long", keldo::platform::kRegSz, Bytes(longText));
    key->SetValue("Count", keldo::platform::kRegDword, dword);

    keldo::platform::RegistryData value = key->QueryValue("インストール先");
    EXPECT_EQ(value.type, keldo::platform::kRegSz);
    EXPECT_EQ(std::string(value.bytes.begin(), value.bytes.end()), japanese);
    value = key->QueryValue("Long");
    EXPECT_EQ(std::string(value.bytes.begin(), value.bytes.end()), longText);
    value = key->QueryValue("Count");
    EXPECT_EQ(value.type, keldo::platform::kRegDword);
    EXPECT_EQ(value.bytes, dword);

    // What any other Windows program reads: UTF-16 text with its terminator, the number as written.
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    DWORD wtype = 0;
    ASSERT_EQ(::RegQueryValueExW(m_key, L"インストール先", nullptr, &wtype, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(wtype, DWORD{REG_SZ});
    EXPECT_EQ(std::wstring(text), L"C:\\ゲーム\\表示");
    // The stored size includes the terminator: 9 UTF-16 units plus 1, times 2 bytes, gives 20.
    EXPECT_EQ(size, (std::wstring(L"C:\\ゲーム\\表示").size() + 1) * sizeof(wchar_t));
    DWORD number = 0;
    size = sizeof number;
    ASSERT_EQ(::RegQueryValueExW(m_key, L"Count", nullptr, &wtype, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    // The four bytes, read back as one DWORD, equal the number written.
    EXPECT_EQ(number, 0x12345678u);
}

// Each failure throws the program's number with the system's own code.
TEST_F(Registry, FailuresThrowTheirNumberAndTheSystemsCode) {
    auto& os = RealServices().registry;
    // The number, and whether the system's code came with it.
    auto errorOf = [](auto call) -> std::pair<int, bool> {
        try {
            call();
        } catch (const keldo::KeldoError& e) {
            return {e.Number(), e.SystemCode() != 0};
        }
        return {0, false};
    };
    using keldo::platform::RegistryAccess;
    using keldo::platform::RegistryRoot;
    // Opening a missing subkey and querying an absent value both give 53, each carrying the
    // system's code.
    EXPECT_EQ(errorOf([&] {
                  (void)os.RegistryOpen(RegistryRoot::CurrentUser, Subkey() + "\\missing", RegistryAccess::QueryValue);
              }),
              std::make_pair(53, true));
    // Opened with query access only, so the write below is refused by the system and reported as
    // 70.
    const auto key = os.RegistryOpen(RegistryRoot::CurrentUser, Subkey(), RegistryAccess::QueryValue);
    EXPECT_EQ(errorOf([&] { (void)key->QueryValue("absent"); }), std::make_pair(53, true));
    // Opened for reading only: writing is refused by the system.
    EXPECT_EQ(errorOf([&] { key->SetValue("x", keldo::platform::kRegSz, Bytes("y")); }),
              std::make_pair(70, true));
}

}  // namespace
