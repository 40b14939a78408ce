#include "ui/win32/Win32Fonts.h"

#include <cwchar>

#include "platform/win32/Wide.h"

namespace keldo::ui::win32 {
namespace {

using keldo::win32::Widen;

// The program's windows were laid out for this face at 9 points; Wine maps it
// (and the other Japanese UI faces) to a Japanese font that is installed.
constexpr const char* kDefaultFace = "MS UI Gothic";

// Whether the system has the face, by any of its names (a Japanese system
// knows "ＭＳ Ｐゴシック" by that name and by "MS PGothic").
bool Installed(const std::wstring& name) {
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(query.lfFaceName, name.c_str(), LF_FACESIZE - 1);
    bool found = false;
    const HDC dc = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(
        dc, &query,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
            *reinterpret_cast<bool*>(p) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
    return found;
}

}  // namespace

const std::wstring& FontCache::FaceFor(const std::string& wanted) {
    const auto known = m_faces.find(wanted);
    if (known != m_faces.end()) return known->second;
    // The face asked for, then the usual Japanese interface faces; when none
    // is there, the name asked for and the Shift-JIS character set make the
    // font mapper pick one with Japanese glyphs.
    const std::wstring asked = Widen(wanted);
    const std::wstring candidates[] = {asked, L"MS UI Gothic", L"ＭＳ Ｐゴシック",
                                       L"MS PGothic", L"Meiryo UI", L"IPAPGothic", L"IPAGothic"};
    std::wstring& face = m_faces[wanted];
    face = asked;
    for (const std::wstring& name : candidates)
        if ((&name == candidates || name != asked) && Installed(name)) {
            face = name;
            break;
        }
    return face;
}

HFONT FontCache::Make(const std::wstring& face, int pixelHeight) {
    auto& slot = m_fonts[{face, pixelHeight}];
    if (slot) return slot.get();
    LOGFONTW lf{};
    lf.lfHeight = -pixelHeight;  // the character's height, without the leading
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    slot.reset(::CreateFontIndirectW(&lf));
    if (!slot) return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    m_made[slot.get()] = {face, pixelHeight};
    return slot.get();
}

HFONT FontCache::Get(const Font& font, UINT dpi) {
    const std::string wanted = font.face.empty() ? std::string(kDefaultFace) : font.face;
    const int centipoints = static_cast<int>((font.points > 0 ? font.points : kDefaultFontPoints) * 100 + 0.5);
    return Make(FaceFor(wanted), ::MulDiv(centipoints, static_cast<int>(dpi), 7200));
}

HFONT FontCache::Resized(HFONT font, int pixelHeight) {
    const auto made = m_made.find(font);
    if (made == m_made.end() || pixelHeight < 1) return font;
    return Make(made->second.first, pixelHeight);
}

int FontCache::PixelHeight(HFONT font) const {
    const auto made = m_made.find(font);
    return made == m_made.end() ? 0 : made->second.second;
}

}  // namespace keldo::ui::win32
