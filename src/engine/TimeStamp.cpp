/*
 * Formats a local date and time as the two-digit "yy/mm/dd hh:mm" stamp.
 */
#include "engine/TimeStamp.h"

#include <cstdio>

namespace keldo::EditEngine {

std::string TimeStampFormat(const platform::LocalDateTime& t) {
    char buf[32];
    // Folds any year, negative too, into 0..99: 2024 gives 24, -1 gives 99.
    const int year = ((t.year % 100) + 100) % 100;
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d", year, t.month, t.day, t.hour, t.minute);
    return buf;
}

}  // namespace keldo::EditEngine
