/*
 * Loads a code file from fuzzer bytes through the real platform services, and checks whether a
 * text is one JSON value followed by a single newline. LoadFromBytes wraps the real file services
 * in a BytesFiles that serves only kCodeFilePath from the given bytes, whole or in 7-byte pieces,
 * and forwards every other path. The real services are one static instance, built on the first
 * call and reused. IsJsonLine runs a recursive-descent JsonReader whose methods share one cursor,
 * m_i, over the text.
 */
#include "FuzzSupport.h"

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "platform/Services.h"

namespace keldo::fuzz {
namespace {

// Only a key that BytesFiles matches; Stat calls it a file, so the loader accepts it without
// touching the disk.
constexpr const char* kCodeFilePath = "/fuzz/input.kld";
// A 20-byte input reaches the loader as pieces of 7, 7 and 6 bytes, starting at offsets 0, 7 and
// 14.
constexpr std::size_t kPieceBytes = 7;

// The real file services, but the code file comes from memory: no disk in the loop.
class BytesFiles final : public platform::ForwardingFiles {
public:
    // m_bytes is a view, so the caller's bytes must outlive this object; LoadFromBytes keeps it
    // only for the call.
    BytesFiles(platform::Files& real, std::string_view bytes) : ForwardingFiles(real), m_bytes(bytes) {}
    std::string ReadFileBytes(const std::string& path, std::size_t maxBytes) override {
        if (path != kCodeFilePath) return Inner().ReadFileBytes(path, maxBytes);
        if (m_bytes.size() > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
        return std::string(m_bytes);
    }
    // In small pieces, so characters and line ends cut between pieces are fuzzed too.
    void ReadFileInPieces(const std::string& path, std::size_t maxBytes,
                          const std::function<bool(std::string_view piece)>& take) override {
        if (path != kCodeFilePath) return Inner().ReadFileInPieces(path, maxBytes, take);
        if (m_bytes.size() > maxBytes) throw KeldoError(kErrOutOfMemory, "file too large");
        // Stops as soon as take returns false; substr shortens the last piece to what remains.
        for (std::size_t at = 0; at < m_bytes.size(); at += kPieceBytes)
            if (!take(m_bytes.substr(at, kPieceBytes))) break;
    }
    platform::PathKind Stat(const std::string& path) override {
        return path == kCodeFilePath ? platform::PathKind::File : Inner().Stat(path);
    }

private:
    std::string_view m_bytes;
};

platform::Services Real() {
    static const platform::SystemServices real;
    return real.Get();
}

class JsonReader {
public:
    explicit JsonReader(std::string_view s) : m_s(s) {}
    // "{}\n" passes, while "{} \n" and "{}\n\n" fail: trailing blanks are not skipped, and the
    // newline must be the last byte.
    bool Line() { return Value() && m_i + 1 == m_s.size() && m_s[m_i] == '\n'; }

private:
    // Picks the kind from the first non-blank character; anything unrecognised is tried as a
    // number.
    bool Value() {
        Blank();
        if (m_i >= m_s.size()) return false;
        switch (m_s[m_i]) {
        case '{': return Object();
        case '[': return Array();
        case '"': return String();
        case 't': return Word("true");
        case 'f': return Word("false");
        case 'n': return Word("null");
        default: return Number();
        }
    }
    bool Object() {
        ++m_i;
        Blank();
        if (Take('}')) return true;
        do {
            Blank();
            // Keys must be strings; a missing key after a comma fails here.
            if (m_i >= m_s.size() || m_s[m_i] != '"' || !String()) return false;
            Blank();
            if (!Take(':') || !Value()) return false;
            Blank();
        } while (Take(','));
        return Take('}');
    }
    bool Array() {
        ++m_i;
        Blank();
        if (Take(']')) return true;
        do {
            if (!Value()) return false;
            Blank();
        } while (Take(','));
        return Take(']');
    }
    bool String() {
        ++m_i;
        while (m_i < m_s.size()) {
            const auto c = static_cast<unsigned char>(m_s[m_i++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (m_i >= m_s.size()) return false;
            const char e = m_s[m_i++];
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++m_i)
                    if (m_i >= m_s.size() || !std::isxdigit(static_cast<unsigned char>(m_s[m_i]))) return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool Number() {
        const std::size_t from = m_i;
        Take('-');
        if (!Digits()) return false;
        // m_i - from counts the characters taken: "0" and "-0" pass, "01" and "-01" fail.
        if (m_s[from] == '-' ? (m_s[from + 1] == '0' && m_i - from > 2) : (m_s[from] == '0' && m_i - from > 1))
            return false;  // no leading zeros
        // A dot needs digits after it, so "1." fails.
        if (Take('.') && !Digits()) return false;
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Digits()) return false;
        }
        return true;
    }
    bool Digits() {
        const std::size_t from = m_i;
        while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') ++m_i;
        return m_i > from;
    }
    bool Word(std::string_view w) {
        // substr clips at the end, so a word cut short by the end of the text fails.
        if (m_s.substr(m_i, w.size()) != w) return false;
        m_i += w.size();
        return true;
    }
    bool Take(char c) {
        if (m_i >= m_s.size() || m_s[m_i] != c) return false;
        ++m_i;
        return true;
    }
    void Blank() {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\r' || m_s[m_i] == '\n'))
            ++m_i;
    }
    std::string_view m_s;
    std::size_t m_i = 0;
};

}  // namespace

// The ShowResult reaches then while files is still alive on this stack frame.
void LoadFromBytes(std::string_view bytes, int platformId, const std::function<void(const ShowResult&)>& then) {
    const platform::Services real = Real();
    BytesFiles files(real.files, bytes);
    platform::Services services{files, real.processes, real.registry, real.system};
    then(LoadCodeFile(services, kCodeFilePath, DclKeldo::HostOsNameFor(platformId)));
}

bool IsJsonLine(std::string_view text) { return JsonReader(text).Line(); }

}  // namespace keldo::fuzz
