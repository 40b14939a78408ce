// Reading and writing registry values by full key, against the real registry
// (under Wine), checked with the system's own calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EditEngine.h"
#include "engine/Registry.h"
#include "base/KeldoError.h"
#include "support/ErrorNumber.h"
#include "support/ScratchRegistryKey.h"
#include "support/Services.h"

namespace {

int RegistryWrite(const std::string& key, const std::string& name, const std::string& data, const std::string& kind) {
    return keldo::EditEngine::RegistryWrite(keldo::test::RealServices().registry, key, name, data, kind);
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

TEST_F(RegistryAccess, WritesEachKindAsTheSystemStoresIt) {
    EXPECT_EQ(RegistryWrite(m_full, "Name", "プレイヤー 表示", "STRING"), 0);
    EXPECT_EQ(m_scratch.Raw(L"Name"), std::make_pair(DWORD{REG_SZ}, Utf16z(L"プレイヤー 表示")));
    EXPECT_EQ(RegistryWrite(m_full, "Flags", "0A0B0C", "binary"), 0);
    EXPECT_EQ(m_scratch.Raw(L"Flags"), std::make_pair(DWORD{REG_BINARY}, std::vector<BYTE>{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(RegistryWrite(m_full, "Volume", "0x0000012C", "DWORD"), 0);
    EXPECT_EQ(m_scratch.Raw(L"Volume"), std::make_pair(DWORD{REG_DWORD}, std::vector<BYTE>{0x2C, 0x01, 0x00, 0x00}));
    // The key is opened, never created.
    EXPECT_EQ(RegistryWrite(m_full + "\\Missing", "Name", "x", "STRING"), 1);
    EXPECT_EQ(RegistryWrite("HKCU\\Software", "Name", "x", "STRING"), 1);
    // A key without a separator is no key.
    EXPECT_EQ(keldo::test::ErrorNumberOf([] { RegistryWrite("HKEY_CURRENT_USER", "Name", "x", "STRING"); }), 5);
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
