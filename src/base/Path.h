// Windows paths as text: "\" separates the folders, whatever system runs us.
#pragma once
#include <string>
#include <string_view>

namespace keldo {

// The part after the last "\" (all of it when there is none).
std::string PathFileName(std::string_view path);
// The part up to and with the last "\"; empty when there is none.
std::string PathDirectory(std::string_view path);
// The folder, a "\" unless it ends in one, and the name.
std::string PathJoin(std::string_view directory, std::string_view name);

}  // namespace keldo
