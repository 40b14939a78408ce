/*
 * Builds the message boxes for run-time errors from string-table entries: number 53 gets its own
 * box, 75 can be silenced, and every other number gets the unknown-error box.
 */
#include "resources/Message.h"

#include "resources/Strings.h"

namespace keldo {

Message UnknownErrorMessage(int number) {
    return {LoadStr(1200) + "\r\n" + LoadStr(1203) + std::to_string(number), LoadStr(1204), MessageIcon::Exclamation};
}

std::optional<Message> RunTimeErrorMessage(int number, bool silent75) {
    constexpr int kFileNotFound = 53, kPathAccess = 75;
    if (number == kPathAccess && silent75) return std::nullopt;
    if (number == kFileNotFound) return Message{LoadStr(1202), LoadStr(1205), MessageIcon::Exclamation};
    return UnknownErrorMessage(number);
}

}  // namespace keldo
