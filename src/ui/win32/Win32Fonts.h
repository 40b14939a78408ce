// The fonts of the program's controls: each face looked up once, each font
// (face and pixel height) made once and shared by every control and window
// that uses it, for the life of the toolkit.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <utility>

#include "platform/win32/Owner.h"
#include "ui/Controls.h"

namespace keldo::ui::win32 {

class FontCache {
public:
    // The font at its size (9 points when it gives none) for the given DPI,
    // falling back to one that shows Japanese when the face is not installed.
    HFONT Get(const Font& font, UINT dpi);
    // The same face as `font` (as Get found it) at another height in pixels:
    // a caption that does not fit its control at the size it asks for.
    HFONT Resized(HFONT font, int pixelHeight);
    // The height in pixels a font was made with (positive).
    int PixelHeight(HFONT font) const;

private:
    // The installed face that stands in for the one asked for.
    const std::wstring& FaceFor(const std::string& wanted);
    HFONT Make(const std::wstring& face, int pixelHeight);

    std::map<std::string, std::wstring> m_faces;                                 // asked for -> installed
    std::map<std::pair<std::wstring, int>, keldo::win32::FontHandle> m_fonts;   // by face and pixel height
    std::map<HFONT, std::pair<std::wstring, int>> m_made;                       // and back
};

}  // namespace keldo::ui::win32
