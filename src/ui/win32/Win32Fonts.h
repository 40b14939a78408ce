// The fonts of the program's controls, made once per face and DPI and kept
// for the life of the toolkit.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "platform/win32/Owner.h"

namespace keldo::ui::win32 {

class FontCache {
public:
    // A font of the face at 9 points for the given DPI, falling back to one
    // that shows Japanese when the face is not installed.
    HFONT Get(const std::string& face, UINT dpi);

private:
    std::map<std::tuple<std::string, UINT>, keldo::win32::FontHandle> m_fonts;
};

}  // namespace keldo::ui::win32
