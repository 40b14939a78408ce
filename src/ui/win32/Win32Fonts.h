// The fonts of the program's controls, made once per face and DPI and kept
// for the life of the toolkit.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "platform/win32/Owner.h"
#include "ui/Controls.h"

namespace keldo::ui::win32 {

class FontCache {
public:
    // The font at its size (9 points when it gives none) for the given DPI,
    // falling back to one that shows Japanese when the face is not installed.
    HFONT Get(const Font& font, UINT dpi);

private:
    // By face, size in hundredths of a point, and DPI.
    std::map<std::tuple<std::string, int, UINT>, keldo::win32::FontHandle> m_fonts;
};

}  // namespace keldo::ui::win32
