// The resources compiled into the exe: the string table must come out of the
// .rc exactly as written (it is UTF-8, which the resource compiler only
// honours when told), and the version record must carry the program's version.
#include <windows.h>

#include <gtest/gtest.h>

#include "resources/Strings.h"
#include "resources/Version.h"

namespace {

TEST(Resources, StringTableTextsSurviveTheResourceCompiler) {
    EXPECT_EQ(keldo::LoadStr(2202), "すでに起動済みです！");
    EXPECT_EQ(keldo::LoadStr(2000), "ﾌｧｲﾙ(&F)");
    EXPECT_EQ(keldo::LoadStr(2013), "ﾌｧｲﾙの自動ﾊﾞｯｸｱｯﾌﾟ,ﾘｽﾄｱ");
    EXPECT_EQ(keldo::LoadStr(5202), "1 ～ 99 までの数字を入力して下さい");
    EXPECT_EQ(keldo::LoadStr(1301) + keldo::LoadStr(1302) + keldo::LoadStr(1303),
              "KELDOのﾌｧｲﾙ(*.kld)|*.kld|ﾃｷｽﾄﾌｧｲﾙ(*.txt)|*.txt|すべてのﾌｧｲﾙ(*.*)|*.*");
    EXPECT_EQ(keldo::LoadStr(99999), "");
}

TEST(Resources, VersionRecordIsTheProgramsVersion) {
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
    ASSERT_TRUE(found);
    const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, found)));
    ASSERT_TRUE(data);
    // VS_VERSIONINFO: a header, the key "VS_VERSION_INFO", then the fixed record on a 4-byte boundary.
    const DWORD size = ::SizeofResource(nullptr, found);
    const VS_FIXEDFILEINFO* fixed = nullptr;
    for (DWORD offset = 0; offset + sizeof(VS_FIXEDFILEINFO) <= size; offset += 4) {
        const auto* candidate = reinterpret_cast<const VS_FIXEDFILEINFO*>(data + offset);
        if (candidate->dwSignature == 0xFEEF04BD) {
            fixed = candidate;
            break;
        }
    }
    ASSERT_TRUE(fixed);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), KELDO_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), KELDO_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), KELDO_VERSION_BUILD);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), KELDO_VERSION_REVISION);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    // The text form is there too, for Explorer's properties page.
    const std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    EXPECT_NE(text.find(L"" KELDO_VERSION_TEXT), std::wstring::npos);
    EXPECT_NE(text.find(L"ProductName"), std::wstring::npos);
}

}  // namespace
