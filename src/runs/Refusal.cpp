/*
 * Adds to a box the code file's data line that a failure concerns, looked up by its number counted
 * from 1.
 */
#include "runs/Refusal.h"

#include "codefile/DclKeldo.h"
#include "resources/Strings.h"

namespace keldo::runs {

Message WithDataLine(Message message, const DclKeldo::CodeFile& file, int dataLine) {
    if (dataLine <= 0) return message;
    const std::vector<std::string> lines = file.DataLinesToEnd();
    const auto i = static_cast<std::size_t>(dataLine) - 1;
    // A number past the table still shows, with empty text: dataLine 5 over three lines gives i =
    // 4, which is not below 3.
    message.text += "\r\n" + LoadStr(1240) + std::to_string(dataLine) + ": " + (i < lines.size() ? lines[i] : std::string());
    return message;
}

}  // namespace keldo::runs
