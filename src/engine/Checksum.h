// Checksums that a game keeps in its save file besides the additive one:
// CRCs, byte and word sums, Adler-32 and message digests, each named by one
// "#CHECKSUM:" line of a code file:
//
//   KIND [ORDER] FIELD [RANGE]
//
// KIND (letter case ignored) is one of the names below or
// CRC(WIDTH,POLY,INIT,REFIN,REFOUT,XOROUT) in the terms of the CRC catalogue;
// ORDER (LE or BE) says how a numeric value wider than one byte is stored and
// how the word sums read their words; FIELD is the hexadecimal offset of the
// stored value; RANGE is START>END (both included) or START> (to the file's
// last byte), the whole file when omitted. The field's own bytes are left out
// of its range. Several lines are worked out in the order written, so a later
// one may cover an earlier one's field (a whole-file CRC over a block's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ValueEncoding.h"

namespace keldo::EditEngine {

class SaveFileSession;

enum class ChecksumKind {
    Crc32,         // CRC-32 (ISO-HDLC, as zip and PNG have it)
    Crc32Bzip2,    // CRC-32/BZIP2
    Crc32C,        // CRC-32C (Castagnoli)
    Crc16Arc,      // CRC-16/ARC
    Crc16Ibm3740,  // CRC-16/IBM-3740, also called CCITT-FALSE
    Crc16Xmodem,   // CRC-16/XMODEM
    Crc16Kermit,   // CRC-16/KERMIT
    Adler32,
    Sum8,    // the sum of the bytes, kept to 8, 16 or 32 bits
    Sum16,
    Sum32,
    WSum16,  // the sum of the 16-bit words, kept to 16 bits
    DSum32,  // the sum of the 32-bit words, kept to 32 bits
    Md5,
    Sha1,
    Sha256,
    Crc,  // CRC(WIDTH,POLY,INIT,REFIN,REFOUT,XOROUT)
};

enum class ChecksumOrder { None, LittleEndian, BigEndian };

// A CRC in the catalogue's terms: WIDTH 8 to 64 bits, the polynomial without
// its top bit, the register's first value, whether bytes go in and the
// register comes out reflected, and what the result is XORed with.
struct CrcParameters {
    int width = 0;
    std::uint64_t poly = 0, init = 0, xorOut = 0;
    bool refIn = false, refOut = false;
};

struct ChecksumTag {
    std::string text;  // the line's value as written, blanks at its ends removed: how messages name it
    ChecksumKind kind = ChecksumKind::Crc32;
    CrcParameters crc;  // for ChecksumKind::Crc
    ChecksumOrder order = ChecksumOrder::None;
    std::uint64_t field = 0;
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end;  // none: to the file's last byte

    // The field's width in bytes.
    std::size_t Width() const;
    bool IsDigest() const;
};

// Reads a "#CHECKSUM:" line's value; nullopt when it is malformed.
std::optional<ChecksumTag> ChecksumTagRead(std::string_view text);

// The first tag (index) whose range or field would change after it is
// worked out, because a later tag's field lies in its range or on its field;
// nullopt when the order is sound.
std::optional<std::size_t> ChecksumOrderBreach(const std::vector<ChecksumTag>& tags);

// Bytes at offsets: a file, or a file as a patch would leave it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() = 0;
    // Up to count bytes at offset; fewer, or none, past the end.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) = 0;
};

// The checksum of the bytes as the field stores them (the tag's range and field
// play no part): the number in its ORDER, a digest as its bytes.
std::vector<std::uint8_t> ChecksumOfBytes(const ChecksumTag& tag, const std::uint8_t* bytes, std::size_t count);

// True when the tag's field and range lie inside a file of size bytes.
bool ChecksumFits(const ChecksumTag& tag, std::uint64_t size);

// Every tag's value over the source as it is, reading it once for all of
// them: the bytes each field should hold. Each tag must fit the source.
std::vector<std::vector<std::uint8_t>> ChecksumsCompute(const std::vector<ChecksumTag>& tags, ByteSource& source);

// The bytes the tag's field holds in the source.
std::vector<std::uint8_t> ChecksumStored(const ChecksumTag& tag, ByteSource& source);

// Works the tags out in order over the source, handing each value to write
// (field offset, bytes) before the next is computed, so a later tag sees the
// earlier fields' new bytes. Returns the values. Each tag must fit the source.
std::vector<std::vector<std::uint8_t>> ChecksumsApply(
    const std::vector<ChecksumTag>& tags, ByteSource& source,
    const std::function<void(std::uint64_t, const std::vector<std::uint8_t>&)>& write);

// In one read of the file: every tag's value over the file as it is, and,
// for each tag whose range holds no earlier tag's field, its value once patch
// is written (in order, a later plan over an earlier); the others wait for
// the earlier fields' new values (nullopt). Each tag must fit the file.
struct ChecksumsFound {
    std::vector<std::vector<std::uint8_t>> now;
    std::vector<std::optional<std::vector<std::uint8_t>>> after;
};
ChecksumsFound ChecksumsNowAndAfter(const std::vector<ChecksumTag>& tags, ByteSource& source,
                                    const std::vector<WritePlan>& patch);

// The save-file run's uses. Over a save whose data lines are written: each
// tag worked out in order (or taken from known, where it holds the value found
// before for exactly this patch) and its field written before the next.
std::vector<std::vector<std::uint8_t>> ChecksumsWrite(
    SaveFileSession& file, const std::vector<ChecksumTag>& tags,
    const std::vector<std::optional<std::vector<std::uint8_t>>>& known = {});
// Over a save that is only read: the values the fields would get once patch
// is written (in order, a later plan over an earlier) and the tags worked out.
std::vector<std::vector<std::uint8_t>> ChecksumsAfter(SaveFileSession& file, const std::vector<WritePlan>& patch,
                                                      const std::vector<ChecksumTag>& tags);
// The session's bytes, for the computations above.
std::unique_ptr<ByteSource> SessionBytes(SaveFileSession& file);

// A stored value as the user reads it: a number in its ORDER as one
// hexadecimal number (upper case, the field's width), a digest as its bytes.
std::string ChecksumValueText(const ChecksumTag& tag, const std::vector<std::uint8_t>& stored);

}  // namespace keldo::EditEngine
