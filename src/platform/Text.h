// Text at the boundary: the ANSI code page of the code files, save files,
// process names and registry values (CP932, whatever the machine's locale).
// A pure conversion, so it is a function of the build, not a service.
#pragma once
#include <string>
#include <string_view>

namespace keldo::platform {

// CP932 bytes as UTF-8; bytes that are not valid CP932 become U+FFFD.
std::string AnsiToUtf8(std::string_view ansi);
// False when some character has no CP932 form (out is then unspecified).
[[nodiscard]] bool Utf8ToAnsi(std::string_view utf8, std::string& out);

}  // namespace keldo::platform
