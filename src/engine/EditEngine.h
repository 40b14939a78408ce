// Delimiter and path helpers shared by every part of the program.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Path.h"
#include "platform/System.h"
#include "resources/Strings.h"

namespace keldo::EditEngine {

// Characters between the first open and the first close delimiter (the open
// delimiter counts as one character). Empty when either is missing. Throws
// KeldoError 5 when the close delimiter does not stand after the open one.
std::string StrBetween(std::string_view text, std::string_view open, std::string_view close);
// Characters before the first delimiter; empty when there is none.
std::string StrBefore(std::string_view text, std::string_view delimiter);
// Characters after the first delimiter's first character; empty when there is none.
std::string StrAfter(std::string_view text, std::string_view delimiter);
// Characters before the first NUL.
std::string NullTrim(std::string_view text);

// The path helpers live at the bottom (base/Path.h), for every layer.
using keldo::PathDirectory;
using keldo::PathFileName;
using keldo::PathJoin;

// Spaces removed at both ends (only U+0020, as the code files need).
std::string Trim(std::string_view text);

// What the procedures that return text put before a run-time error's number.
inline const std::string kErrorTextPrefix = LoadStr(1231);

}  // namespace keldo::EditEngine

namespace keldo::StrCntrl {
std::string SpaceRemove(std::string_view text);
std::string TabRemove(std::string_view text);
std::string CrLfRemove(std::string_view text);
std::string QuoteRemove(std::string_view text);
}  // namespace keldo::StrCntrl

namespace keldo::DclAPI {
std::string WindowsDirectoryGet(platform::System& system);
}  // namespace keldo::DclAPI
