// The string table: every text the user sees, by its number.
#pragma once
#include <string>

namespace keldo {

// The text of entry id (UTF-8); empty for an unknown number.
std::string LoadStr(int id);

constexpr const char* kAppTitle = "KELDO";

}  // namespace keldo
