// Registry values by full key: the bytes each kind is stored as, and reading
// over an in-memory registry that records what the program asked of it. The
// registry run that writes them is tested in tests/runs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/FakeRegistry.h"
#include "support/TestSupport.h"
#include "support/ErrorNumber.h"
#include "engine/EditEngine.h"
#include "engine/Registry.h"
#include "base/KeldoError.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace keldo {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Game";
constexpr const char* kSubkey = "Software\\Game";

using test::ErrorNumberOf;

TEST(RegistryRoot, NamesInAnyLetterCaseAndNothingElse) {
    using Root = platform::RegistryRoot;
    const std::pair<const char*, std::optional<Root>> cases[] = {
        {"HKEY_CLASSES_ROOT", Root::ClassesRoot}, {"HKEY_CURRENT_USER", Root::CurrentUser},
        {"HKEY_LOCAL_MACHINE", Root::LocalMachine}, {"HKEY_USERS", Root::Users},
        {"HKEY_PERFORMANCE_DATA", Root::PerformanceData}, {"HKEY_CURRENT_CONFIG", Root::CurrentConfig},
        {"HKEY_DYN_DATA", Root::DynData}, {"hkey_current_user", Root::CurrentUser},
        {"Hkey_Local_Machine", Root::LocalMachine}, {"HKCU", std::nullopt},
        {"HKEY_CURRENT_USER ", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [name, root] : cases) EXPECT_EQ(EditEngine::RegistryRootOf(name), root) << name;
}

// The registry folds the dotless i and the long s as it folds letter case, so
// a key spelled with them names the same place. (A code file cannot carry
// them: they are not Shift-JIS, and the loader refuses them before this check.)
TEST(RegistryStartPlaces, LettersTheRegistryFoldsNameTheSamePlace) {
    EXPECT_TRUE(EditEngine::RegistryKeyStartsPrograms("HKEY_CURRENT_USER\\Software\\M\xC4\xB1" "crosoft\\Windows\\CurrentVersion\\Run"));
    EXPECT_TRUE(EditEngine::RegistryKeyStartsPrograms("HKEY_LOCAL_MACHINE\\\xC5\xBF" "YSTEM\\CurrentControlSet\\Services\\X"));
    EXPECT_FALSE(EditEngine::RegistryKeyStartsPrograms("HKEY_CURRENT_USER\\Software\\Game\\Run"));
}

// The bytes a value of each kind is stored as: what the registry run writes.
TEST(RegistryValueBuild, TheBytesOfEachKind) {
    struct Case {
        const char* data;
        const char* kind;
        std::uint32_t type;
        Bytes bytes;
    } cases[] = {
        // Text goes to the key as UTF-8; the key stores it the way Windows stores text.
        {"AB", "STRING", platform::kRegSz, {'A', 'B'}},
        {"C:\\Games", "string", platform::kRegSz, {'C', ':', '\\', 'G', 'a', 'm', 'e', 's'}},
        {"勇者", "STRING", platform::kRegSz, {0xE5, 0x8B, 0x87, 0xE8, 0x80, 0x85}},
        // The registry window's kind for empty data: an empty text value.
        {"", "", platform::kRegSz, {}},
        {"0A0B0C", "BINARY", platform::kRegBinary, {0x0A, 0x0B, 0x0C}},
        {"00ff", "binary", platform::kRegBinary, {0x00, 0xFF}},
        {"ABC", "BINARY", platform::kRegBinary, {0x0A, 0xBC}},  // odd count: a 0 in front
        {"0x0000012C", "DWORD", platform::kRegDword, {0x2C, 0x01, 0x00, 0x00}},
        {"0xFFFFFFFE", "dword", platform::kRegDword, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"0x12345678", "DWORD", platform::kRegDword, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.data);
        const EditEngine::RegistryValueBytes value = EditEngine::RegistryValueBuild(c.data, c.kind);
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(value.bytes, c.bytes);
    }
}

TEST(RegistryValueBuild, DataUnfitForItsKindAndAKeyWithoutBackslashAreErrors) {
    struct Case {
        const char* data;
        const char* kind;
    } cases[] = {
        {"0G", "BINARY"},
        {"12 34", "BINARY"},
        {"0x0000012G", "DWORD"},
        {"0x", "DWORD"},
        {"0000012C", "DWORD"},
        {"0x123456789", "DWORD"},
        {"😀", "STRING"},  // no Shift-JIS form: a game reading the value could not read it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.data);
        EXPECT_EQ(ErrorNumberOf([&] { (void)EditEngine::RegistryValueBuild(c.data, c.kind); }), 13);
    }
    for (const char* key : {"HKEY_CURRENT_USER", ""})
        EXPECT_EQ(ErrorNumberOf([&] { (void)EditEngine::FullKeySplit(key); }), 5) << key;
    const EditEngine::FullKey split = EditEngine::FullKeySplit("hkey_local_machine\\SOFTWARE\\Vendor\\Game");
    EXPECT_EQ(split.root, platform::RegistryRoot::LocalMachine);
    EXPECT_EQ(split.subkey, "SOFTWARE\\Vendor\\Game");
    EXPECT_EQ(EditEngine::FullKeySplit("HKCU\\Software").root, std::nullopt);
}

class Registry : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(os.liveKeys, 0) << "a key was left open"; }
    std::string RegistryRead(const std::string& key, const std::string& name) {
        return EditEngine::RegistryRead(os, key, name);
    }
    test::FakeRegistry os;
};

TEST_F(Registry, ReadGivesTextNumbersOrTheMarks) {
    const std::string longText(300, 'x');
    os.PutText(platform::RegistryRoot::CurrentUser, kSubkey, "Path", "C:\\Game");
    os.PutText(platform::RegistryRoot::CurrentUser, kSubkey, "Long", longText);
    os.PutText(platform::RegistryRoot::CurrentUser, kSubkey, "Nul", std::string("abc\0def", 7));
    os.PutText(platform::RegistryRoot::CurrentUser, kSubkey, "Japanese", "C:\\ゲーム");
    os.Put(platform::RegistryRoot::CurrentUser, kSubkey, "One", platform::kRegDword, {1, 0, 0, 0});
    os.Put(platform::RegistryRoot::CurrentUser, kSubkey, "Big", platform::kRegDword, {0x2C, 0x01, 0xAB, 0xCD});
    os.Put(platform::RegistryRoot::CurrentUser, kSubkey, "Bin", platform::kRegBinary, {1, 2});
    const std::pair<std::pair<const char*, const char*>, std::string> cases[] = {
        {{kKey, "Path"}, "C:\\Game"},
        {{kKey, "path"}, "C:\\Game"},
        {{kKey, "Long"}, longText},  // whole, however long
        {{kKey, "Nul"}, "abc"},
        {{kKey, "Japanese"}, "C:\\ゲーム"},
        {{kKey, "One"}, "&H00000001"},
        {{kKey, "Big"}, "&HCDAB012C"},
        {{kKey, "Bin"}, "不明"},
        {{kKey, "Missing"}, "不明"},
        {{"hkey_current_user\\Software\\Game", "Path"}, "C:\\Game"},
        {{"HKEY_CURRENT_USER\\Software\\Missing", "Path"}, ""},
        {{"HKCU\\Software\\Game", "Path"}, ""},
        {{"HKEY_CURRENT_USER", "Path"}, "エラーです。 エラー番号 5"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RegistryRead(in.first, in.second), out) << in.first << " " << in.second;
    for (const auto& open : os.opens) EXPECT_EQ(open.access, platform::RegistryAccess::QueryValue);
    EXPECT_EQ(os.opens.size(), 11u);  // not for HKCU, not for the key without "\"
}

TEST_F(Registry, ReadErrorBecomesTheErrorTextAndTheKeyIsClosed) {
    os.PutText(platform::RegistryRoot::CurrentUser, kSubkey, "Path", "C:\\Game");
    os.queryThrows = 75;
    EXPECT_EQ(RegistryRead(kKey, "Path"), "エラーです。 エラー番号 75");
    // TearDown checks that the key went.
}

TEST(RegistryWithoutRegistry, ThisSystemReadsNothing) {
    // The build's own services on Linux, with no Wine prefix: no registry at all.
    test::TempDir dir;
    const platform::SystemServices none(dir.File("no-prefix"));
    EXPECT_EQ(EditEngine::RegistryRead(none.Get().registry, kKey, "Path"), "");
}

}  // namespace
}  // namespace keldo
