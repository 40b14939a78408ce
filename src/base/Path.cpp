/*
 * Splits and joins Windows paths on the backslash alone; a forward slash counts as part of a name.
 */
#include "base/Path.h"

namespace keldo {

std::string PathFileName(std::string_view path) {
    const std::size_t p = path.rfind('\\');
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string PathDirectory(std::string_view path) {
    const std::size_t p = path.rfind('\\');
    return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string PathJoin(std::string_view directory, std::string_view name) {
    std::string out(directory);
    // An empty folder still gets the backslash: ("", "A.TXT") gives "\A.TXT".
    if (out.empty() || out.back() != '\\') out += '\\';
    out += name;
    return out;
}

}  // namespace keldo
