// The time-stamp form the code files use for a save file's last change:
// "yy/mm/dd hh:mm" in local time, every field two digits, no seconds. The
// save-file run compares a file's time in this form; authoring writes it.
#pragma once
#include <string>

#include "platform/Files.h"

namespace keldo::EditEngine {

std::string TimeStampFormat(const platform::LocalDateTime& t);

}  // namespace keldo::EditEngine
