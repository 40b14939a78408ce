#include "app/Json.h"

#include "base/Utf8.h"

namespace keldo::json {

std::string String(const std::string& s) {
    // Whatever it is given, the output is valid UTF-8: JSON readers refuse
    // anything else, so a stray byte shows as U+FFFD.
    std::string out = "\"";
    for (char ch : utf8::ToValid(s)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

const char* IconName(ui::Icon icon) {
    switch (icon) {
    case ui::Icon::Exclamation: return "exclamation";
    case ui::Icon::Information: return "information";
    case ui::Icon::Critical: return "critical";
    case ui::Icon::None: break;
    }
    return "none";
}


}  // namespace keldo::json
