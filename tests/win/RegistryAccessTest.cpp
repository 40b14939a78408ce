// Registry values against the real registry (under Wine), checked with the
// system's own calls: the registry run's writes, and reading by full key.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codefile/DclKeldo.h"
#include "engine/Registry.h"
#include "runs/RegistryRun.h"
#include "support/ScratchRegistryKey.h"
#include "support/Services.h"

namespace {

// The registry run of a code file of these data lines on key, as the registry
// window runs it: the check that refused it, or whether every value was written.
struct RegistryRunResult {
    std::optional<keldo::runs::Check> refused;
    int error = 0;
    bool written = false;
};
RegistryRunResult RegistryRunOf(const std::string& key, const std::vector<std::string>& lines) {
    keldo::DclKeldo::CodeFile file;
    file.recognised = {keldo::DclKeldo::Format::Tagged, keldo::DclKeldo::kTargetRegistry};
    for (std::size_t i = 0; i < lines.size(); ++i) file.DataLineTable[i] = lines[i];
    file.DataLineTable[lines.size()] = keldo::DclKeldo::kSentinel;
    file.CodeHeader.TargetRegistryKey = key;
    keldo::runs::RegistryRun run(keldo::test::RealServices().registry, file);
    auto planned = run.Plan();
    if (const auto* refusal = std::get_if<keldo::runs::Refusal>(&planned)) return {refusal->check, refusal->error, false};
    return {std::nullopt, 0, run.Execute(std::get<keldo::runs::RegistryPlan>(planned)).written};
}
std::string RegistryRead(const std::string& key, const std::string& name) {
    return keldo::EditEngine::RegistryRead(keldo::test::RealServices().registry, key, name);
}

class RegistryAccess : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_scratch.Created()); }
    static std::vector<BYTE> Utf16z(const std::wstring& s) {
        const auto* p = reinterpret_cast<const BYTE*>(s.c_str());
        return {p, p + (s.size() + 1) * sizeof(wchar_t)};
    }

    keldo::test::ScratchRegistryKey m_scratch{"KeldoAccess"};
    const std::string m_full = m_scratch.FullName();
    const HKEY m_key = m_scratch.Key();
};

TEST_F(RegistryAccess, TheRunWritesEachKindAsTheSystemStoresIt) {
    EXPECT_TRUE(RegistryRunOf(m_full, {"Name-プレイヤー 表示", "Flags-0A0B0C", "Volume-0x0000012C"}).written);
    EXPECT_EQ(m_scratch.Raw(L"Name"), std::make_pair(DWORD{REG_SZ}, Utf16z(L"プレイヤー 表示")));
    EXPECT_EQ(m_scratch.Raw(L"Flags"), std::make_pair(DWORD{REG_BINARY}, std::vector<BYTE>{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(m_scratch.Raw(L"Volume"), std::make_pair(DWORD{REG_DWORD}, std::vector<BYTE>{0x2C, 0x01, 0x00, 0x00}));
    // The key is opened, never created; a root outside the table is none; a
    // key without a separator is no key.
    const struct {
        std::string key;
        int error;
    } refused[] = {{m_full + "\\Missing", 0}, {"HKCU\\Software", 0}, {"HKEY_CURRENT_USER", 5}};
    for (const auto& c : refused) {
        const RegistryRunResult r = RegistryRunOf(c.key, {"Name-x"});
        EXPECT_EQ(r.refused, keldo::runs::Check::RegistryKey) << c.key;
        EXPECT_EQ(r.error, c.error) << c.key;
    }
    HKEY missing = nullptr;
    EXPECT_NE(::RegOpenKeyExW(m_key, L"Missing", 0, KEY_READ, &missing), ERROR_SUCCESS);
}

TEST_F(RegistryAccess, ReadsTextAndNumbersWhole) {
    const std::wstring folder = L"C:\\Program Files\\ゲーム\\" + std::wstring(300, L'x');
    const auto text = Utf16z(folder);
    ::RegSetValueExW(m_key, L"Path", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
    const DWORD number = 1;
    ::RegSetValueExW(m_key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    const BYTE blob[] = {1, 2};
    ::RegSetValueExW(m_key, L"Blob", 0, REG_BINARY, blob, sizeof blob);

    EXPECT_EQ(RegistryRead(m_full, "Path"), "C:\\Program Files\\ゲーム\\" + std::string(300, 'x'));
    EXPECT_EQ(RegistryRead("hkey_current_user\\" + m_full.substr(18), "Count"), "&H00000001");
    EXPECT_EQ(RegistryRead(m_full, "Blob"), "不明");
    EXPECT_EQ(RegistryRead(m_full, "Absent"), "不明");
    EXPECT_EQ(RegistryRead(m_full + "\\Missing", "Path"), "");
    EXPECT_EQ(RegistryRead("HKEY_CURRENT_USER", "Path"), "エラーです。 エラー番号 5");
}

}  // namespace
