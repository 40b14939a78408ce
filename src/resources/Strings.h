// The string table: every text the user sees, by its number.
#pragma once
#include <string>

namespace keldo {

// The text of entry id (UTF-8); empty for an unknown number.
std::string LoadStr(int id);

// The application title (string 100): the main window's caption and the title
// of a message box that has none of its own.
inline const std::string kAppTitle = LoadStr(100);

}  // namespace keldo
