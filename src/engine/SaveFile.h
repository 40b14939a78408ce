// Patching a save file in place: the bytes of data lines at their offsets, and
// a checksum field kept consistent with every byte the run changes.
//
// A run reads and converts all its data lines first (WritePlanOf), so bad
// input is refused before the file is touched; it then works through one open
// SaveFileSession: the checksum's new value from the net change of every byte
// the data lines touch, written before the data, then the data in large blocks.
//
// Bytes past the end of the file: a write there extends the file (with zeros
// between the old end and the write), so for the checksum a byte that is not
// there yet counts as 0, before and after: the same as the zeros the extension
// puts there. A checksum field past the end reads as 0 the same way.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ValueEncoding.h"
#include "platform/Files.h"

namespace keldo::EditEngine {

// Where the checksum lives and how many bytes it has, stored most significant first.
struct ChecksumField {
    std::uint64_t address = 0;
    int width = 0;  // 1 to 8
};
// address is hexadecimal, read like a data line's START; width is a decimal byte
// count. KeldoError 13 or 6 for an address or width that is no such number,
// 5 for a width outside 1..8.
ChecksumField ChecksumFieldRead(std::string_view address, std::string_view width);
// The value as exactly 2 * width upper-case hexadecimal digits (modulo 256^width).
std::string ChecksumText(std::uint64_t value, int width);

// One open save file for the whole run; closed on every path when the object goes.
class SaveFileSession {
public:
    SaveFileSession(platform::Files& files, const std::string& path, platform::FileAccess access);
    explicit SaveFileSession(std::unique_ptr<platform::FileHandle> file) : m_owned(std::move(file)), m_file(m_owned.get()) {}
    // A file someone else keeps open.
    explicit SaveFileSession(platform::FileHandle& file) : m_file(&file) {}
    SaveFileSession(const SaveFileSession&) = delete;
    SaveFileSession& operator=(const SaveFileSession&) = delete;

    // Up to count bytes the file holds at offset: fewer, or none, past its end.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
        return m_file->ReadAt(offset, buffer, count);
    }
    // The checksum field's value now.
    std::uint64_t ChecksumRead(const ChecksumField& field);
    // The field's value once all plans are written, in order (a later plan
    // overwrites an earlier one): the value now plus, for every byte the plans
    // touch, its final value minus the value it holds now; modulo 256^width.
    std::uint64_t ChecksumAfter(const ChecksumField& field, const std::vector<WritePlan>& plans);
    void ChecksumWrite(const ChecksumField& field, std::uint64_t value);
    // The plan's bytes, in blocks of about a megabyte.
    void Write(const WritePlan& plan);
    // True once a write was begun: a write that failed may have changed bytes.
    bool Touched() const { return m_touched; }
    std::uint64_t Size() { return m_file->Size(); }
    // Returns once every byte written is on the disk.
    void Flush() { m_file->Flush(); }
    void Close() {
        m_owned.reset();
        m_file = nullptr;
    }

private:
    // Sum of the bytes the file holds in [offset, offset + count); 0 past the end.
    std::uint64_t StoredSum(std::uint64_t offset, std::uint64_t count);
    std::unique_ptr<platform::FileHandle> m_owned;
    platform::FileHandle* m_file = nullptr;
    bool m_touched = false;
};

// The name check of the save-file run: the path ends in name, letter case
// aside (an empty name lets every path pass). Where "/" separates folders too,
// "\" and "/" count as the same character.
bool SaveFileNameMatches(std::string_view path, std::string_view name);
// The file's last modification as the code files give it ("yy/mm/dd hh:mm", local time).
std::string FileTimeStamp(platform::Files& files, const std::string& path);

// Writes one data line into the file (created when missing): 0, or the number
// of the run-time error that stopped it. A malformed line writes nothing.
[[nodiscard]] int SaveFileWrite(platform::Files& files, const std::string& path, const std::string& dataLine);
// The checksum field's new value once dataLine is written, as 2 * width hex
// digits; on a run-time error "エラーです。 エラー番号 " and its number.
std::string ChecksumCompute(platform::Files& files, const std::string& path, const std::string& checksumAddress,
                            const std::string& checksumWidth, const std::string& dataLine);

}  // namespace keldo::EditEngine
