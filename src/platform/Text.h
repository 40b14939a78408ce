// Text at the boundary: the ANSI code page of the code files, save files,
// process names and registry values (CP932, whatever the machine's locale).
// A pure conversion, so it is a function of the build, not a service.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace keldo::platform {

// CP932 bytes as UTF-8; bytes that are not valid CP932 become U+FFFD.
std::string AnsiToUtf8(std::string_view ansi);
// False when some character has no CP932 form (out is then unspecified).
[[nodiscard]] bool Utf8ToAnsi(std::string_view utf8, std::string& out);

// CP932 text that arrives in pieces (a file read block by block), converted
// as it comes: the pieces' UTF-8 put together is what AnsiToUtf8 gives for
// the whole text. A character cut between two pieces waits for the rest of it.
class AnsiDecoder {
public:
    AnsiDecoder();
    ~AnsiDecoder();
    AnsiDecoder(const AnsiDecoder&) = delete;
    AnsiDecoder& operator=(const AnsiDecoder&) = delete;

    // The UTF-8 of the next piece, as far as it can be converted yet. The view
    // lasts until the next call (it may be piece itself).
    [[nodiscard]] std::string_view Decode(std::string_view piece);
    // The end of the text: what still waits (a lead byte without its second
    // byte becomes U+FFFD, as at the end of AnsiToUtf8's text).
    [[nodiscard]] std::string_view Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace keldo::platform
