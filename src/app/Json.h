// The few pieces of JSON the command line prints.
#pragma once
#include <string>

#include "ui/Controls.h"

namespace keldo::json {

// A JSON string literal, quotes included.
std::string String(const std::string& s);
// The name of a message box icon: "exclamation", "information", "critical" or "none".
const char* IconName(ui::Icon icon);

}  // namespace keldo::json
