#include "ui/win32/Win32Fonts.h"

#include "platform/win32/Wide.h"

namespace keldo::ui::win32 {
namespace {

using keldo::win32::Widen;

// The program's windows were laid out for this face at 9 points; Wine maps it
// (and the other Japanese UI faces) to a Japanese font that is installed.
constexpr const char* kDefaultFace = "MS UI Gothic";

}  // namespace

HFONT FontCache::Get(const Font& font, UINT dpi) {
    const std::string wanted = font.face.empty() ? std::string(kDefaultFace) : font.face;
    const int centipoints = static_cast<int>((font.points > 0 ? font.points : kDefaultFontPoints) * 100 + 0.5);
    auto& slot = m_fonts[{wanted, centipoints, dpi}];
    if (slot) return slot.get();

    auto make = [dpi, centipoints](const std::wstring& name) {
        LOGFONTW lf{};
        lf.lfHeight = -::MulDiv(centipoints, static_cast<int>(dpi), 7200);
        lf.lfWeight = FW_NORMAL;
        // Asking for the Shift-JIS character set makes the font mapper pick a
        // font with Japanese glyphs even where the named face is missing.
        lf.lfCharSet = SHIFTJIS_CHARSET;
        lf.lfQuality = DEFAULT_QUALITY;
        lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
        wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
        return ::CreateFontIndirectW(&lf);
    };
    auto installed = [](const std::wstring& name) {
        LOGFONTW query{};
        query.lfCharSet = DEFAULT_CHARSET;
        wcsncpy(query.lfFaceName, name.c_str(), LF_FACESIZE - 1);
        bool found = false;
        HDC dc = ::GetDC(nullptr);
        ::EnumFontFamiliesExW(
            dc, &query, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
                *reinterpret_cast<bool*>(p) = true;
                return 0;
            },
            reinterpret_cast<LPARAM>(&found), 0);
        ::ReleaseDC(nullptr, dc);
        return found;
    };
    // The face asked for, then the usual Japanese interface faces, then
    // whatever the mapper offers for Shift-JIS.
    const std::wstring candidates[] = {Widen(wanted), L"MS UI Gothic", L"ＭＳ Ｐゴシック",
                                       L"MS PGothic", L"Meiryo UI", L"IPAPGothic", L"IPAGothic"};
    for (const std::wstring& name : candidates)
        if (installed(name)) {
            slot.reset(make(name));
            break;
        }
    if (!slot) slot.reset(make(Widen(wanted)));
    if (!slot) return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    return slot.get();
}

}  // namespace keldo::ui::win32
