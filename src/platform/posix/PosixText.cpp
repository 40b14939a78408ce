// The ANSI code page on a POSIX system: CP932 through iconv, whatever the
// locale.
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "base/Utf8.h"
#include "platform/Text.h"

namespace keldo::platform {
// Not in an unnamed namespace: AnsiDecoder's state, a type with a name
// outside this file, holds one.
namespace posix {

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Converts in and appends it to out, replacing each unit that cannot be
    // converted (skipping it and trying the next byte afresh). With more, text
    // follows: an unfinished character at the end is left unconverted, and the
    // number of bytes so left is returned. clean turns false when something
    // was replaced.
    std::size_t Convert(std::string_view in, std::string& out, std::string_view replacement, bool more,
                        bool& clean) {
        // iconv costs much per call: a large buffer makes the calls few.
        if (!m_buf) m_buf = std::make_unique<char[]>(kBufBytes);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = m_buf.get();
            std::size_t dstLeft = kBufBytes;
            const std::size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            const int error = errno;
            out.append(m_buf.get(), static_cast<std::size_t>(dst - m_buf.get()));
            if (r != static_cast<std::size_t>(-1)) continue;
            if (error == E2BIG) continue;
            if (error == EINVAL && more) return srcLeft;
            // EILSEQ or EINVAL: skip the offending unit.
            clean = false;
            out.append(replacement);
            std::size_t skip = 1;
            if (m_skipUtf8) {
                skip = utf8::LeadLength(static_cast<unsigned char>(*src));
                if (skip > srcLeft) skip = srcLeft;
            }
            src += skip;
            srcLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return 0;
    }
    bool Convert(std::string_view in, std::string& out, std::string_view replacement) {
        out.clear();
        bool clean = true;
        Convert(in, out, replacement, false, clean);
        return clean;
    }
    bool m_skipUtf8 = false;

private:
    static constexpr std::size_t kBufBytes = 256u << 10;
    iconv_t m_cd;
    std::unique_ptr<char[]> m_buf;
};

}  // namespace posix

using posix::Iconv;

// The conversions of the code files' text.
std::string AnsiToUtf8(std::string_view ansi) {
    if (!utf8::HasNonAscii(ansi)) return std::string(ansi);
    Iconv cv("UTF-8", "CP932");
    if (!cv.ok()) return std::string(ansi);
    std::string out;
    cv.Convert(ansi, out, "\xEF\xBF\xBD");
    return out;
}

struct AnsiDecoder::State {
    Iconv cv{"UTF-8", "CP932"};
    std::string waiting;  // an unfinished character at the end of the last piece
    std::string out;
};

AnsiDecoder::AnsiDecoder() : m_state(std::make_unique<State>()) {}
AnsiDecoder::~AnsiDecoder() = default;

std::string_view AnsiDecoder::Decode(std::string_view piece) {
    State& s = *m_state;
    if (s.waiting.empty() && !utf8::HasNonAscii(piece)) return piece;
    if (!s.cv.ok()) return piece;
    s.out.clear();
    bool clean = true;
    if (s.waiting.empty()) {
        const std::size_t left = s.cv.Convert(piece, s.out, "\xEF\xBF\xBD", true, clean);
        s.waiting.assign(piece.substr(piece.size() - left));
    } else {
        std::string joined = s.waiting + std::string(piece);
        const std::size_t left = s.cv.Convert(joined, s.out, "\xEF\xBF\xBD", true, clean);
        s.waiting.assign(joined, joined.size() - left);
    }
    return s.out;
}

std::string_view AnsiDecoder::Finish() {
    State& s = *m_state;
    s.out.clear();
    if (s.waiting.empty() || !s.cv.ok()) {
        s.out.swap(s.waiting);
        s.waiting.clear();
        return s.out;
    }
    bool clean = true;
    s.cv.Convert(s.waiting, s.out, "\xEF\xBF\xBD", false, clean);
    s.waiting.clear();
    return s.out;
}

bool Utf8ToAnsi(std::string_view text, std::string& out) {
    if (!utf8::HasNonAscii(text)) {
        out.assign(text);
        return true;
    }
    Iconv cv("CP932", "UTF-8");
    if (!cv.ok()) return false;
    cv.m_skipUtf8 = true;
    return cv.Convert(text, out, "?");
}

}  // namespace keldo::platform
