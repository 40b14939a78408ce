// The time-stamp form the code files use for a save file's last change:
// "yy/mm/dd hh:mm" in local time, every field two digits, no seconds. The
// save-file run compares a file's time in this form; authoring writes it.
#pragma once
#include <string>

namespace keldo::EditEngine {

struct LocalTime {
    int year = 0;  // four digits
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

std::string TimeStampFormat(const LocalTime& t);

}  // namespace keldo::EditEngine
