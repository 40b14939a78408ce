/*
 * Reads checksum tags and works out their values over a save file, either as the file is or with
 * planned writes laid over it. A tag names a catalogued algorithm or gives CRC parameters, then a
 * byte order for multi-byte numbers, a hex field offset and an optional hex "start>end" range; it
 * sums that range minus its own field. AccumulatorFor turns a tag into an Accumulator and
 * SegmentsOf into the parts it covers, and Pass reads the union of all lanes' parts once, block by
 * block, feeding each lane its share. ChecksumsNowAndAfter gets present and post-patch values in
 * one read. ChecksumsApply, ChecksumsWrite and ChecksumsAfter handle tags one by one in written
 * order, each seeing the fields written before it, an order that ChecksumOrderBreach tests.
 */
#include "engine/Checksum.h"

#include <zlib.h>

#include <boost/crc.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "base/Hex.h"
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "engine/EditEngine.h"
#include "engine/SaveFile.h"
#include "platform/Digest.h"

namespace keldo::EditEngine {
namespace {

// Large enough that a checksum over a large save runs at the disk's pace,
// small enough to stay in the cache while every tag takes its part.
constexpr std::size_t kChecksumBlock = std::size_t{1} << 20;

struct NamedKind {
    const char* name;
    ChecksumKind kind;
};
// ChecksumTagRead compares against the upper-cased name, so every entry is upper case.
// CRC-16/CCITT-FALSE is a second name for the same kind as CRC-16/IBM-3740.
constexpr std::array<NamedKind, 17> kNames = {{
    {"CRC-32", ChecksumKind::Crc32},
    {"CRC-32/BZIP2", ChecksumKind::Crc32Bzip2},
    {"CRC-32C", ChecksumKind::Crc32C},
    {"CRC-16/ARC", ChecksumKind::Crc16Arc},
    {"CRC-16/IBM-3740", ChecksumKind::Crc16Ibm3740},
    {"CRC-16/CCITT-FALSE", ChecksumKind::Crc16Ibm3740},
    {"CRC-16/XMODEM", ChecksumKind::Crc16Xmodem},
    {"CRC-16/KERMIT", ChecksumKind::Crc16Kermit},
    {"ADLER-32", ChecksumKind::Adler32},
    {"SUM8", ChecksumKind::Sum8},
    {"SUM16", ChecksumKind::Sum16},
    {"SUM32", ChecksumKind::Sum32},
    {"WSUM16", ChecksumKind::WSum16},
    {"DSUM32", ChecksumKind::DSum32},
    {"MD5", ChecksumKind::Md5},
    {"SHA-1", ChecksumKind::Sha1},
    {"SHA-256", ChecksumKind::Sha256},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits on runs of spaces and tabs, so empty words never appear: " LE  10 " gives "LE" and "10".
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        const std::size_t from = i;
        while (i < s.size() && !IsBlank(s[i])) ++i;
        if (i > from) words.push_back(s.substr(from, i - from));
    }
    return words;
}

// One to sixteen significant hexadecimal digits (leading zeros aside).
std::optional<std::uint64_t> HexNumber(std::string_view s) {
    s = TrimBlanks(s);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) {
        const int d = hex::DigitValue(c);
        // A value with its top four bits in use would lose digits on the next shift, so more than
        // sixteen significant digits are refused. Leading zeros keep value at 0 and never trip the
        // test.
        if (d < 0 || (value >> 60) != 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return value;
}

std::optional<bool> Flag(std::string_view s) {
    s = TrimBlanks(s);
    // Only the exact texts 0 and 1 are accepted after trimming; "01" is refused.
    if (s == "0") return false;
    if (s == "1") return true;
    return std::nullopt;
}

// A shift by 64 is undefined in C++, so 64 bits get the full mask directly; 16 bits give 0xFFFF.
std::uint64_t BitsMask(int bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; }

// "WIDTH,POLY,INIT,REFIN,REFOUT,XOROUT"
std::optional<CrcParameters> CrcParametersRead(std::string_view s) {
    std::vector<std::string_view> parts;
    // Every comma splits, empty parts included, so "16,8005,,1,1,0" still has six parts and then
    // fails on the empty INIT.
    for (std::size_t from = 0;;) {
        const std::size_t comma = s.find(',', from);
        parts.push_back(s.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    if (parts.size() != 6) return std::nullopt;
    CrcParameters p;
    const std::string_view width = TrimBlanks(parts[0]);
    // At most two decimal digits are allowed, so std::stoi cannot throw or overflow; the 8..64
    // range is checked below.
    if (width.empty() || width.size() > 2 || !std::all_of(width.begin(), width.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    p.width = std::stoi(std::string(width));
    const auto poly = HexNumber(parts[1]), init = HexNumber(parts[2]), xorOut = HexNumber(parts[5]);
    const auto refIn = Flag(parts[3]), refOut = Flag(parts[4]);
    if (p.width < 8 || p.width > 64 || !poly || !init || !xorOut || !refIn || !refOut) return std::nullopt;
    const std::uint64_t mask = BitsMask(p.width);
    // Each value must fit the width and the polynomial must not be zero. Width 16 with POLY 18005
    // is refused, since bit 16 lies outside the mask 0xFFFF.
    if (*poly == 0 || (*poly & ~mask) != 0 || (*init & ~mask) != 0 || (*xorOut & ~mask) != 0) return std::nullopt;
    p.poly = *poly;
    p.init = *init;
    p.xorOut = *xorOut;
    p.refIn = *refIn;
    p.refOut = *refOut;
    return p;
}

bool Overlap(std::uint64_t aFrom, std::uint64_t aLast, std::uint64_t bFrom, std::uint64_t bLast) {
    // Both intervals are closed, with the last byte included.
    return aFrom <= bLast && bFrom <= aLast;
}

// ChecksumTagRead keeps field + Width() - 1 within 64 bits, so this never wraps.
std::uint64_t FieldLast(const ChecksumTag& t) { return t.field + (t.Width() - 1); }

// The value of a numeric checksum as its field stores it.
std::vector<std::uint8_t> StoredBytes(std::uint64_t value, std::size_t width, ChecksumOrder order) {
    std::vector<std::uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i) {
        // Big-endian puts the highest byte first: 0x1234 in two bytes is 12 34 big-endian and 34
        // 12 little-endian.
        const std::size_t shift = 8 * (order == ChecksumOrder::BigEndian ? width - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
    return bytes;
}

// One checksum fed with its bytes in pieces.
class Accumulator {
public:
    virtual ~Accumulator() = default;
    // Pass calls Update once per block and segment, so a result must not depend on where the range
    // is cut. Result reads Value() for numeric kinds and Bytes() for digests.
    virtual void Update(const std::uint8_t* p, std::size_t n) = 0;
    // The number (numeric kinds) ...
    virtual std::uint64_t Value() { return 0; }
    // ... or the bytes (digests).
    virtual std::vector<std::uint8_t> Bytes() { return {}; }
};

class Crc32Zlib final : public Accumulator {
public:
    void Update(const std::uint8_t* p, std::size_t n) override {
        while (n > 0) {
            // zlib takes each length as uInt, so the input goes in pieces of at most 1 GiB to keep
            // every length within 32 bits.
            const uInt piece = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
            m_crc = crc32(m_crc, p, piece);
            p += piece;
            n -= piece;
        }
    }
    std::uint64_t Value() override { return m_crc; }

private:
    // crc32 with a null buffer returns the checksum's starting value, and adler32 below does the
    // same.
    uLong m_crc = crc32(0, nullptr, 0);
};

class Adler32Zlib final : public Accumulator {
public:
    void Update(const std::uint8_t* p, std::size_t n) override {
        while (n > 0) {
            const uInt piece = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
            m_adler = adler32(m_adler, p, piece);
            p += piece;
            n -= piece;
        }
    }
    std::uint64_t Value() override { return m_adler; }

private:
    uLong m_adler = adler32(0, nullptr, 0);
};

// A table-driven CRC of Boost's for a catalogue entry, or its bit-by-bit one
// for parameters given at run time.
template <class Crc>
class BoostCrc final : public Accumulator {
public:
    // Forwards the constructor arguments: none for the crc_optimal entries, and the five run-time
    // parameters for crc_basic.
    template <class... Args>
    explicit BoostCrc(Args... args) : m_crc(args...) {}
    void Update(const std::uint8_t* p, std::size_t n) override { m_crc.process_bytes(p, n); }
    std::uint64_t Value() override { return static_cast<std::uint64_t>(m_crc.checksum()); }

private:
    Crc m_crc;
};

template <std::size_t Bits>
std::unique_ptr<Accumulator> CrcBasic(const CrcParameters& p) {
    using Value = typename boost::crc_basic<Bits>::value_type;
    return std::make_unique<BoostCrc<boost::crc_basic<Bits>>>(static_cast<Value>(p.poly), static_cast<Value>(p.init),
                                                              static_cast<Value>(p.xorOut), p.refIn, p.refOut);
}

template <std::size_t... I>
std::unique_ptr<Accumulator> CrcOfWidth(const CrcParameters& p, std::index_sequence<I...>) {
    std::unique_ptr<Accumulator> made;
    (void)((static_cast<int>(I) + 8 == p.width ? (made = CrcBasic<I + 8>(p), true) : false) || ...);
    return made;
}

class ByteSum final : public Accumulator {
public:
    void Update(const std::uint8_t* p, std::size_t n) override {
        std::uint64_t sum = 0;
        // The sum is kept in 64 bits without wrapping, and Result cuts it to the field's width.
        // Bytes FF 02 give 0x101, stored as 01 by SUM8 and as 0101 by SUM16.
        for (std::size_t i = 0; i < n; ++i) sum += p[i];
        m_sum += sum;
    }
    std::uint64_t Value() override { return m_sum; }

private:
    std::uint64_t m_sum = 0;
};

// Words of W bytes in the given order; a word cut short by the end of the
// range counts with zeros for its missing bytes.
template <std::size_t W>
class WordSum final : public Accumulator {
public:
    explicit WordSum(bool bigEndian) : m_big(bigEndian) {}
    void Update(const std::uint8_t* p, std::size_t n) override {
        while (n > 0 && m_pending > 0) Take(*p++), --n;
        std::uint64_t sum = 0;
        std::size_t i = 0;
        for (; i + W <= n; i += W) sum += Word(p + i);
        m_sum += sum;
        // A tail shorter than a word waits in m_partial for the next call or for Value.
        for (; i < n; ++i) Take(p[i]);
    }
    std::uint64_t Value() override {
        if (m_pending > 0) {
            // The missing bytes count as zeros: big-endian WSUM16 over 01 02 03 gives 0x0102 +
            // 0x0300 = 0x0402.
            std::fill(m_partial.begin() + static_cast<std::ptrdiff_t>(m_pending), m_partial.end(), std::uint8_t{0});
            m_sum += Word(m_partial.data());
            m_pending = 0;
        }
        return m_sum;
    }

private:
    std::uint64_t Word(const std::uint8_t* q) const {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < W; ++k) w |= std::uint64_t{q[k]} << (8 * (m_big ? W - 1 - k : k));
        return w;
    }
    void Take(std::uint8_t b) {
        m_partial[m_pending++] = b;
        if (m_pending == W) {
            m_sum += Word(m_partial.data());
            m_pending = 0;
        }
    }
    bool m_big;
    std::array<std::uint8_t, W> m_partial{};
    std::size_t m_pending = 0;
    std::uint64_t m_sum = 0;
};

class DigestOf final : public Accumulator {
public:
    explicit DigestOf(platform::DigestKind kind) : m_digest(platform::DigestNew(kind)) {}
    void Update(const std::uint8_t* p, std::size_t n) override { m_digest->Update(p, n); }
    std::vector<std::uint8_t> Bytes() override { return m_digest->Final(); }

private:
    std::unique_ptr<platform::Digest> m_digest;
};

std::unique_ptr<Accumulator> AccumulatorFor(const ChecksumTag& t) {
    using boost::crc_optimal;
    const bool big = t.order == ChecksumOrder::BigEndian;
    // Catalogued kinds return here with fixed parameters; only ChecksumKind::Crc breaks out to the
    // run-time parameters below.
    switch (t.kind) {
    case ChecksumKind::Crc32: return std::make_unique<Crc32Zlib>();
    case ChecksumKind::Crc32Bzip2:
        return std::make_unique<BoostCrc<crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false, false>>>();
    case ChecksumKind::Crc32C:
        return std::make_unique<BoostCrc<crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true>>>();
    case ChecksumKind::Crc16Arc: return std::make_unique<BoostCrc<crc_optimal<16, 0x8005, 0, 0, true, true>>>();
    case ChecksumKind::Crc16Ibm3740:
        return std::make_unique<BoostCrc<crc_optimal<16, 0x1021, 0xFFFF, 0, false, false>>>();
    case ChecksumKind::Crc16Xmodem: return std::make_unique<BoostCrc<crc_optimal<16, 0x1021, 0, 0, false, false>>>();
    case ChecksumKind::Crc16Kermit: return std::make_unique<BoostCrc<crc_optimal<16, 0x1021, 0, 0, true, true>>>();
    case ChecksumKind::Adler32: return std::make_unique<Adler32Zlib>();
    case ChecksumKind::Sum8:
    case ChecksumKind::Sum16:
    // The three byte sums share one accumulator and differ only in the mask Result applies from
    // their widths of 1, 2 and 4 bytes.
    case ChecksumKind::Sum32: return std::make_unique<ByteSum>();
    case ChecksumKind::WSum16: return std::make_unique<WordSum<2>>(big);
    case ChecksumKind::DSum32: return std::make_unique<WordSum<4>>(big);
    case ChecksumKind::Md5: return std::make_unique<DigestOf>(platform::DigestKind::Md5);
    case ChecksumKind::Sha1: return std::make_unique<DigestOf>(platform::DigestKind::Sha1);
    case ChecksumKind::Sha256: return std::make_unique<DigestOf>(platform::DigestKind::Sha256);
    case ChecksumKind::Crc: break;
    }
    auto crc = CrcOfWidth(t.crc, std::make_index_sequence<57>{});
    // CrcParametersRead already limits the width to 8..64, so a tag from ChecksumTagRead never
    // reaches this throw.
    if (!crc) throw KeldoError(kErrInvalidArgument, "CRC width outside 8..64");
    return crc;
}

std::vector<std::uint8_t> Result(const ChecksumTag& t, Accumulator& a) {
    if (t.IsDigest()) return a.Bytes();
    const std::size_t width = t.Width();
    // Numeric values are cut to the field's width before being laid out, so a SUM16 of 0x1FFFE is
    // stored as FFFE.
    return StoredBytes(a.Value() & BitsMask(static_cast<int>(8 * width)), width, t.order);
}

// The parts of the file a tag sums: its range without its field.
struct Segment {
    std::uint64_t from, to;  // [from, to)
};
std::vector<Segment> SegmentsOf(const ChecksumTag& t, std::uint64_t size) {
    const std::uint64_t to = t.end ? *t.end + 1 : size;  // a range ending at the top of 64 bits does not fit any file
    std::vector<Segment> parts;
    const std::uint64_t fieldEnd = t.field + t.Width();
    // The part before the field is clipped to the range end, and the part after starts no earlier
    // than the range start; a field outside the range leaves one part. With start 0, no end, size
    // 0x100 and a 4-byte field at 0x10, the parts are [0, 0x10) and [0x14, 0x100).
    if (t.field > t.start) parts.push_back({t.start, std::min(t.field, to)});
    if (fieldEnd < to) parts.push_back({std::max(fieldEnd, t.start), to});
    // Empty parts are dropped, as with an open range that starts exactly at the file's end.
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const Segment& s) { return s.from >= s.to; }),
                parts.end());
    return parts;
}

class SessionSource final : public ByteSource {
public:
    explicit SessionSource(SaveFileSession& file) : m_file(file) {}
    std::uint64_t Size() override { return m_file.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        return m_file.ReadAt(offset, buffer, count);
    }

private:
    SaveFileSession& m_file;
};

// A file as it would be with the plans written over it, in order: what lies
// past its end reads as zeros up to the last byte a plan writes.
class PatchedSource final : public ByteSource {
public:
    PatchedSource(ByteSource& base, std::vector<WritePlan> plans) : m_base(base), m_plans(std::move(plans)) {}
    void Add(WritePlan plan) { m_plans.push_back(std::move(plan)); }
    // Size grows to the last byte any plan writes; plans of length 0 change nothing.
    std::uint64_t Size() override {
        std::uint64_t size = m_base.Size();
        for (const WritePlan& p : m_plans)
            if (p.length > 0) size = std::max(size, p.start + p.length);
        return size;
    }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        const std::uint64_t size = Size();
        if (offset >= size) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
        // The base may return fewer bytes than asked near or past its end, so the rest of the
        // buffer is zeroed before the plans are laid on.
        const std::size_t got = m_base.ReadAt(offset, buffer, n);
        std::fill(buffer + got, buffer + n, std::uint8_t{0});
        // Plans are laid in their order, so where two overlap the later one's bytes win. Fill gets
        // the offset inside the plan.
        for (const WritePlan& p : m_plans) {
            if (p.length == 0) continue;
            const std::uint64_t from = std::max(offset, p.start), to = std::min(offset + n, p.start + p.length);
            if (from < to) p.Fill(from - p.start, buffer + (from - offset), to - from);
        }
        return n;
    }

private:
    ByteSource& m_base;
    std::vector<WritePlan> m_plans;
};

}  // namespace

std::size_t ChecksumTag::Width() const {
    switch (kind) {
    case ChecksumKind::Crc32:
    case ChecksumKind::Crc32Bzip2:
    case ChecksumKind::Crc32C:
    case ChecksumKind::Adler32:
    case ChecksumKind::Sum32:
    case ChecksumKind::DSum32: return 4;
    case ChecksumKind::Crc16Arc:
    case ChecksumKind::Crc16Ibm3740:
    case ChecksumKind::Crc16Xmodem:
    case ChecksumKind::Crc16Kermit:
    case ChecksumKind::Sum16:
    case ChecksumKind::WSum16: return 2;
    case ChecksumKind::Sum8: return 1;
    case ChecksumKind::Md5: return 16;
    case ChecksumKind::Sha1: return 20;
    case ChecksumKind::Sha256: return 32;
    case ChecksumKind::Crc: break;
    }
    // A CRC takes whole bytes, rounded up: width 12 needs 2 bytes and width 64 needs 8.
    return static_cast<std::size_t>((crc.width + 7) / 8);
}

bool ChecksumTag::IsDigest() const {
    return kind == ChecksumKind::Md5 || kind == ChecksumKind::Sha1 || kind == ChecksumKind::Sha256;
}

std::optional<ChecksumTag> ChecksumTagRead(std::string_view text) {
    ChecksumTag tag;
    const std::string_view value = TrimBlanks(text);
    // The trimmed text is kept in its original case; only the matching uses the upper-cased copy.
    tag.text = std::string(value);
    std::string_view rest;
    const std::string upper = utf8::Upper(value);
    if (upper.rfind("CRC(", 0) == 0) {
        // The "CRC(" prefix matches in any case, and the parameters run to the first ")".
        const std::size_t close = value.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        const auto p = CrcParametersRead(value.substr(4, close - 4));
        if (!p) return std::nullopt;
        tag.kind = ChecksumKind::Crc;
        tag.crc = *p;
        rest = value.substr(close + 1);
        // Something blank must separate ")" from what follows, so "CRC(...)LE" is refused.
        if (!rest.empty() && !IsBlank(rest.front())) return std::nullopt;
    } else {
        // The name ends at the first space or tab. With neither, both finds give npos and the
        // whole value is the name.
        const std::size_t blank = std::min(value.find(' '), value.find('\t'));
        const std::string name = upper.substr(0, blank);
        const auto named = std::find_if(kNames.begin(), kNames.end(), [&](const NamedKind& n) {
            return name == n.name;
        });
        if (named == kNames.end()) return std::nullopt;
        tag.kind = named->kind;
        rest = blank == std::string_view::npos ? std::string_view() : value.substr(blank);
    }

    std::vector<std::string_view> words = Words(rest);
    std::size_t w = 0;
    // Only multi-byte numeric kinds take an LE or BE word. Digests and one-byte kinds, SUM8 or an
    // 8-bit CRC, go straight to the field.
    if (!tag.IsDigest() && tag.Width() > 1) {
        if (words.empty()) return std::nullopt;
        const std::string order = utf8::Upper(words[w++]);
        if (order == "LE") tag.order = ChecksumOrder::LittleEndian;
        else if (order == "BE") tag.order = ChecksumOrder::BigEndian;
        else return std::nullopt;
    }
    // One or two words must remain: the field, then an optional range.
    if (w >= words.size() || words.size() - w > 2) return std::nullopt;
    const auto field = HexNumber(words[w++]);
    // The field's last byte must be addressable in 64 bits, which FieldLast relies on.
    if (!field || *field > ~std::uint64_t{0} - (tag.Width() - 1)) return std::nullopt;
    tag.field = *field;
    if (w < words.size()) {
        const std::string_view range = words[w];
        const std::size_t mark = range.find('>');
        // A range word must hold ">": "100>1FF" covers 0x100 through 0x1FF inclusive, and "100>"
        // runs from 0x100 to the file's end. The start may not be left out.
        if (mark == std::string_view::npos) return std::nullopt;
        const auto start = HexNumber(range.substr(0, mark));
        if (!start) return std::nullopt;
        tag.start = *start;
        if (mark + 1 < range.size()) {
            const auto end = HexNumber(range.substr(mark + 1));
            // An end before its start is refused; an end equal to its start covers one byte.
            if (!end || *end < *start) return std::nullopt;
            tag.end = *end;
        }
    }
    return tag;
}

std::optional<std::size_t> ChecksumOrderBreach(const std::vector<ChecksumTag>& tags) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const ChecksumTag& a = tags[i];
        // An open range counts up to the top of 64 bits, since any file's end lies below it.
        const std::uint64_t last = a.end ? *a.end : ~std::uint64_t{0};
        for (std::size_t j = i + 1; j < tags.size(); ++j) {
            const ChecksumTag& b = tags[j];
            // Tags are computed in written order, so a later tag b whose field lies in the earlier
            // tag a's range, or on a's own field, would change bytes that a was already computed
            // over. With a at field 0x10 over the range 0>, and b at field 0x20, b's field falls
            // in a's range and 0 is returned.
            if (Overlap(b.field, FieldLast(b), a.start, last) || Overlap(b.field, FieldLast(b), a.field, FieldLast(a)))
                return i;
        }
    }
    return std::nullopt;
}

std::vector<std::uint8_t> ChecksumOfBytes(const ChecksumTag& tag, const std::uint8_t* bytes, std::size_t count) {
    auto a = AccumulatorFor(tag);
    a->Update(bytes, count);
    return Result(tag, *a);
}

bool ChecksumFits(const ChecksumTag& tag, std::uint64_t size) {
    // The field must lie wholly in the file, and comparing Width() with size - field avoids
    // overflow. With size 0x100, a SUM32 field at 0xFE is refused because its 4 bytes do not fit
    // in the 2 left.
    if (tag.field >= size || tag.Width() > size - tag.field) return false;
    if (tag.end) return *tag.end < size;
    // An open range may start exactly at the file's end, where it sums nothing.
    return tag.start <= size;
}

namespace {

// One checksum taking its share of every block a pass reads: of the file as
// it is, or as the patch would leave it.
struct Lane {
    std::unique_ptr<Accumulator> sum;
    std::vector<Segment> parts;
    // When true, Pass feeds this lane the bytes with the patch laid over them.
    bool patched = false;
};

// Reads [from, to) of base once, block by block; a block goes to every lane
// as it is, or with the patch's bytes over it. Past the base's end the file
// as patched holds zeros where no plan writes.
void Pass(ByteSource& base, const std::vector<WritePlan>& patch, std::vector<Lane>& lanes) {
    const std::uint64_t size = base.Size();
    // The read spans from the lowest to the highest segment bound of all lanes, including any
    // gaps, so each byte is read once however many lanes need it.
    std::uint64_t from = ~std::uint64_t{0}, to = 0;
    for (const Lane& lane : lanes)
        for (const Segment& s : lane.parts) {
            from = std::min(from, s.from);
            to = std::max(to, s.to);
        }
    // No lane has any segment, so nothing is read.
    if (from >= to) return;
    const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kChecksumBlock));
    std::vector<std::uint8_t> buf(block), over;
    for (std::uint64_t at = from; at < to;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, block));
        // Only the part below the base's size is read. Lanes over the patched file can reach past
        // it, and those bytes start as zeros.
        const std::size_t inside = at >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(want, size - at));
        // A short read inside the reported size means the file ended while it was being read.
        if (base.ReadAt(at, buf.data(), inside) != inside)
            throw KeldoError(kErrPathAccess, "the file ended while it was read");
        std::fill(buf.begin() + static_cast<std::ptrdiff_t>(inside), buf.begin() + static_cast<std::ptrdiff_t>(want),
                  std::uint8_t{0});
        // The patched block, made only where a plan writes into it.
        const std::uint8_t* patched = buf.data();
        for (const WritePlan& p : patch) {
            const std::uint64_t a = std::max(at, p.start), b = std::min(at + want, p.start + p.length);
            if (p.length == 0 || a >= b) continue;
            // The block is copied only when a plan first touches it, so lanes over the file as it
            // is keep reading buf unchanged.
            if (patched == buf.data()) {
                over.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(want));
                patched = over.data();
            }
            // Plans are laid in order, later ones over earlier ones, as in PatchedSource.
            p.Fill(a - p.start, over.data() + (a - at), b - a);
        }
        for (Lane& lane : lanes)
            for (const Segment& seg : lane.parts) {
                const std::uint64_t a = std::max(seg.from, at), b = std::min(seg.to, at + want);
                // Each lane takes the slice of this block that falls in each of its segments, from
                // either the patched or the plain copy.
                if (a < b) lane.sum->Update((lane.patched ? patched : buf.data()) + (a - at), b - a);
            }
        at += want;
    }
}

std::uint64_t PatchedSize(std::uint64_t size, const std::vector<WritePlan>& patch) {
    // Uses the same growth rule as PatchedSource::Size, without building a source.
    for (const WritePlan& p : patch)
        if (p.length > 0) size = std::max(size, p.start + p.length);
    return size;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> ChecksumsCompute(const std::vector<ChecksumTag>& tags, ByteSource& source) {
    const std::uint64_t size = source.Size();
    std::vector<Lane> lanes;
    for (const ChecksumTag& t : tags) {
        // Every tag is checked against the file before any byte is read, so one tag that does not
        // fit fails the whole call at once.
        if (!ChecksumFits(t, size)) throw KeldoError(kErrInvalidArgument, "checksum outside the file");
        lanes.push_back({AccumulatorFor(t), SegmentsOf(t, size), false});
    }
    // One read of the file for all of them, block by block in file order.
    Pass(source, {}, lanes);
    std::vector<std::vector<std::uint8_t>> values;
    // Values come back in the order of the tags, one per tag.
    for (std::size_t k = 0; k < tags.size(); ++k) values.push_back(Result(tags[k], *lanes[k].sum));
    return values;
}

namespace {

// zlib's two checksums put together from the checksums of their pieces, so
// the value after a patch takes the value of every piece the patch leaves as
// it is from the read of the file as it is: one pass over the bytes, not two.
bool Combinable(const ChecksumTag& t) { return t.kind == ChecksumKind::Crc32 || t.kind == ChecksumKind::Adler32; }

// Pieces of at most 1 GiB: zlib takes a piece's length as its z_off_t, 32 bits on Windows.
constexpr std::uint64_t kPieceMax = std::uint64_t{1} << 30;

std::vector<Segment> Pieces(const std::vector<Segment>& parts, const std::vector<std::uint64_t>& cuts) {
    std::vector<Segment> pieces;
    for (const Segment& s : parts) {
        std::uint64_t from = s.from;
        // Cuts are sorted, and the first cut beyond the part's start is where the first piece may
        // end.
        auto cut = std::upper_bound(cuts.begin(), cuts.end(), from);
        while (from < s.to) {
            std::uint64_t to = std::min(s.to, from + kPieceMax);
            // A piece ends at the next cut or after kPieceMax bytes, whichever comes first. Part
            // [0, 0x3000) with cuts 0x1000, 0x1010 and 0x4000 gives [0, 0x1000), [0x1000, 0x1010)
            // and [0x1010, 0x3000).
            if (cut != cuts.end() && *cut < to) to = *cut++;
            pieces.push_back({from, to});
            from = to;
        }
    }
    return pieces;
}

std::uint64_t Combined(const ChecksumTag& t, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& values) {
    // Starts from the value of no input and appends each piece's value with its length, in file
    // order.
    uLong sum = t.kind == ChecksumKind::Crc32 ? crc32(0, nullptr, 0) : adler32(0, nullptr, 0);
    for (const auto& [value, length] : values) {
        // Lengths are at most kPieceMax, so they fit z_off_t.
        const auto n = static_cast<z_off_t>(length);
        sum = t.kind == ChecksumKind::Crc32 ? crc32_combine(sum, static_cast<uLong>(value), n)
                                            : adler32_combine(sum, static_cast<uLong>(value), n);
    }
    return sum;
}

}  // namespace

ChecksumsFound ChecksumsNowAndAfter(const std::vector<ChecksumTag>& tags, ByteSource& source,
                                    const std::vector<WritePlan>& patch) {
    const std::uint64_t size = source.Size(), after = PatchedSize(size, patch);
    // Cuts at the present end and at every plan's bounds make each piece lie wholly inside or
    // wholly outside each plan and the old file.
    std::vector<std::uint64_t> cuts{size};
    for (const WritePlan& p : patch)
        if (p.length > 0) cuts.insert(cuts.end(), {p.start, p.start + p.length});
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // A piece past the old end, or one that meets any plan, may read differently after the patch;
    // any other piece reads the same.
    auto touched = [&](const Segment& piece) {
        if (piece.to > size) return true;
        return std::any_of(patch.begin(), patch.end(), [&](const WritePlan& p) {
            return p.length > 0 && p.start < piece.to && piece.from < p.start + p.length;
        });
    };

    // Each tag's lanes: one for its value now and, when the patch's effect
    // can be foreseen, one for its value after; a tag of zlib's has one lane
    // a piece instead, and a lane over the patched bytes only where they differ.
    struct Plan {
        bool foreseen = false, combined = false;
        std::size_t now = 0, after = 0;  // lanes of a whole range
        std::vector<std::pair<std::size_t, std::uint64_t>> nowPieces, afterPieces;  // lane, length
    };
    std::vector<Lane> lanes;
    std::vector<Plan> plans;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const ChecksumTag& t = tags[i];
        if (!ChecksumFits(t, size)) throw KeldoError(kErrInvalidArgument, "checksum outside the file");
        Plan plan;
        // Over an earlier tag's field the value waits for that field's.
        const std::uint64_t last = t.end ? *t.end : ~std::uint64_t{0};
        plan.foreseen = true;
        for (std::size_t j = 0; j < i; ++j)
            plan.foreseen = plan.foreseen && !Overlap(tags[j].field, FieldLast(tags[j]), t.start, last);
        plan.combined = plan.foreseen && Combinable(t);
        if (!plan.combined) {
            plan.now = lanes.size();
            // The present value is taken over the file's current size. The value after, below, is
            // taken over the patched size with the patch laid on.
            lanes.push_back({AccumulatorFor(t), SegmentsOf(t, size), false});
            if (plan.foreseen) {
                plan.after = lanes.size();
                lanes.push_back({AccumulatorFor(t), SegmentsOf(t, after), true});
            }
        } else {
            std::vector<std::pair<Segment, std::size_t>> shared;
            for (const Segment& piece : Pieces(SegmentsOf(t, size), cuts)) {
                plan.nowPieces.push_back({lanes.size(), piece.to - piece.from});
                // Untouched pieces are remembered so that the value after can reuse their lanes.
                if (!touched(piece)) shared.push_back({piece, lanes.size()});
                lanes.push_back({AccumulatorFor(t), {piece}, false});
            }
            for (const Segment& piece : Pieces(SegmentsOf(t, after), cuts)) {
                // A piece of the after range reuses a present lane only when its bounds match
                // exactly. Take a file of 0x1000 bytes, a plan writing [0x100, 0x104) and a CRC-32
                // with field 0xFFC over 0>. Both sides give [0, 0x100), [0x100, 0x104) and [0x104,
                // 0xFFC), and only the middle piece gets a second, patched lane.
                const auto same = std::find_if(shared.begin(), shared.end(), [&](const auto& s) {
                    return s.first.from == piece.from && s.first.to == piece.to;
                });
                if (same != shared.end()) {
                    plan.afterPieces.push_back({same->second, piece.to - piece.from});
                } else {
                    plan.afterPieces.push_back({lanes.size(), piece.to - piece.from});
                    lanes.push_back({AccumulatorFor(t), {piece}, true});
                }
            }
        }
        plans.push_back(std::move(plan));
    }
    // One read serves every lane of every tag.
    Pass(source, patch, lanes);

    ChecksumsFound found;
    auto combined = [&](const ChecksumTag& t, const std::vector<std::pair<std::size_t, std::uint64_t>>& pieces) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> values;
        // Collects Value() of each piece's lane, in piece order, with the piece's length.
        for (const auto& [lane, length] : pieces) values.push_back({lanes[lane].sum->Value(), length});
        return StoredBytes(Combined(t, values), t.Width(), t.order);
    };
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const Plan& plan = plans[i];
        if (plan.combined) {
            found.now.push_back(combined(tags[i], plan.nowPieces));
            found.after.push_back(combined(tags[i], plan.afterPieces));
        } else {
            found.now.push_back(Result(tags[i], *lanes[plan.now].sum));
            // A tag whose value after cannot be foreseen gets nullopt there.
            found.after.push_back(plan.foreseen ? std::optional(Result(tags[i], *lanes[plan.after].sum)) : std::nullopt);
        }
    }
    return found;
}

std::vector<std::uint8_t> ChecksumStored(const ChecksumTag& tag, ByteSource& source) {
    std::vector<std::uint8_t> bytes(tag.Width());
    // The field is read as stored; getting fewer bytes than its width throws.
    if (source.ReadAt(tag.field, bytes.data(), bytes.size()) != bytes.size())
        throw KeldoError(kErrInvalidArgument, "checksum field outside the file");
    return bytes;
}

std::vector<std::vector<std::uint8_t>> ChecksumsApply(
    const std::vector<ChecksumTag>& tags, ByteSource& source,
    const std::function<void(std::uint64_t, const std::vector<std::uint8_t>&)>& write) {
    std::vector<std::vector<std::uint8_t>> values;
    for (const ChecksumTag& t : tags) {
        // Each tag is worked out over the source as it stands after the earlier tags' writes, the
        // order that ChecksumOrderBreach checks.
        values.push_back(std::move(ChecksumsCompute({t}, source).front()));
        write(t.field, values.back());
    }
    return values;
}

std::unique_ptr<ByteSource> SessionBytes(SaveFileSession& file) { return std::make_unique<SessionSource>(file); }

std::vector<std::vector<std::uint8_t>> ChecksumsWrite(SaveFileSession& file, const std::vector<ChecksumTag>& tags,
                                                      const std::vector<std::optional<std::vector<std::uint8_t>>>& known) {
    SessionSource source(file);
    std::vector<std::vector<std::uint8_t>> values;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const ChecksumTag& t = tags[i];
        // A value given in known is written as it is. Any other value is worked out from the file
        // as it stands after the earlier writes.
        values.push_back(i < known.size() && known[i] ? *known[i] : std::move(ChecksumsCompute({t}, source).front()));
        file.Write(WritePlan{t.field, values.back().size(), values.back()});
    }
    return values;
}

std::vector<std::vector<std::uint8_t>> ChecksumsAfter(SaveFileSession& file, const std::vector<WritePlan>& patch,
                                                      const std::vector<ChecksumTag>& tags) {
    SessionSource base(file);
    // The file itself is not written: each value goes in as one more plan on the patched view, so
    // later tags see it.
    PatchedSource patched(base, patch);
    return ChecksumsApply(tags, patched, [&](std::uint64_t at, const std::vector<std::uint8_t>& value) {
        patched.Add(WritePlan{at, value.size(), value});
    });
}

std::string ChecksumValueText(const ChecksumTag& tag, const std::vector<std::uint8_t>& stored) {
    std::vector<std::uint8_t> bytes = stored;
    // Little-endian bytes are reversed so the text reads most significant first: stored 34 12
    // gives "1234".
    if (tag.order == ChecksumOrder::LittleEndian) std::reverse(bytes.begin(), bytes.end());
    std::string text;
    char hex[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}

}  // namespace keldo::EditEngine
