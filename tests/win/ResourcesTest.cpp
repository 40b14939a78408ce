// The resources compiled into the exe: the string table must come out of the
// .rc exactly as written (it is UTF-8, which the resource compiler only
// honours when told), and the version record must carry the program's version.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "resources/Strings.h"
#include "resources/ResourceIds.h"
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

namespace {

// The program's own icon at the sizes the title bar, the task bar and the
// shell ask for: it loads, and it is ours (the blue of its square, not a
// generic window's picture).
TEST(Resources, IconIsOursAtEverySizeTheShellAsks) {
    for (const int size : {16, 24, 32, 48, 256}) {
        SCOPED_TRACE(size);
        HICON icon = static_cast<HICON>(
            ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KELDO_ICON), IMAGE_ICON, size, size, 0));
        ASSERT_TRUE(icon);
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = size;
        bi.bmiHeader.biHeight = -size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        std::vector<DWORD> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
        HDC dc = ::GetDC(nullptr);
        const int rows = ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(size), pixels.data(), &bi, DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, dc);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        ::DestroyIcon(icon);
        ASSERT_EQ(rows, size);
        // A point inside the square, left of the letter, near the top.
        const DWORD pixel = pixels[static_cast<std::size_t>(size / 6) * static_cast<std::size_t>(size) +
                                   static_cast<std::size_t>(size / 8)];
        const int blue = pixel & 0xFF, green = (pixel >> 8) & 0xFF, red = (pixel >> 16) & 0xFF;
        EXPECT_GT(blue, 150);
        EXPECT_LT(red, 100);
        EXPECT_LT(green, blue);
    }
}

}  // namespace
