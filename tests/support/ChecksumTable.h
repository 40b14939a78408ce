// Every checksum kind with its published check value over the nine bytes
// "123456789": the CRC catalogue's, the digests' own, the sums and word sums
// worked out by hand. Shared by the builds, so both faces answer to one table.
#pragma once
#include <cstdio>
#include <string>

namespace keldo::test {

struct ChecksumCheck {
    const char* kind;   // KIND and ORDER of a "#CHECKSUM:" line, before its FIELD
    const char* check;  // the value over "123456789", as a number (or a digest's bytes)
};

inline constexpr ChecksumCheck kChecksumTable[] = {
    {"CRC-32 LE", "CBF43926"},
    {"crc-32/bzip2 BE", "FC891918"},
    {"CRC-32C LE", "E3069283"},
    {"CRC-16/ARC LE", "BB3D"},
    {"CRC-16/IBM-3740 LE", "29B1"},
    {"CRC-16/CCITT-FALSE be", "29B1"},
    {"CRC-16/XMODEM BE", "31C3"},
    {"CRC-16/KERMIT LE", "2189"},
    {"ADLER-32 BE", "091E01DE"},
    {"SUM8", "DD"},
    {"SUM16 LE", "01DD"},
    {"SUM32 BE", "000001DD"},
    // Words of the order given; the ninth byte makes a word with zeros.
    {"WSUM16 BE", "09D4"},
    {"WSUM16 LE", "D509"},
    {"DSUM32 BE", "9F686A6C"},
    {"DSUM32 LE", "6C6A689F"},
    {"MD5", "25F9E794323B453885F5181F1B624D0B"},
    {"SHA-1", "F7C3BC1D808E04732ADF679965CCC34CA7AE3441"},
    {"SHA-256", "15E2B0D3C33891EBB0F1EF609EC419420C20E320CE94C65FBC8C3312448EB225"},
    // Parameterised: the catalogue's entries under their parameters, reflections
    // each way, widths that are no whole number of bytes, and 64 bits.
    {"CRC(16,1021,FFFF,0,0,0) BE", "29B1"},
    {"CRC(32,04C11DB7,FFFFFFFF,1,1,FFFFFFFF) LE", "CBF43926"},
    {"CRC(8,07,0,0,0,0)", "F4"},                   // CRC-8/SMBUS
    {"CRC(8,31,0,1,1,0)", "A1"},                   // CRC-8/MAXIM-DOW
    {"crc(12,80F,0,0,1,0) LE", "0DAF"},            // CRC-12/UMTS: in reflected, out not
    {"CRC(24,864CFB,B704CE,0,0,0) BE", "21CF02"},  // CRC-24/OPENPGP
    {"CRC(64,42F0E1EBA9EA3693,0,0,0,0) BE", "6C40DF5F0B497347"},  // CRC-64/ECMA-182
    {"CRC( 64, 42F0E1EBA9EA3693, FFFFFFFFFFFFFFFF, 1, 1, FFFFFFFFFFFFFFFF ) LE", "995DC9BBDF1939FA"},  // CRC-64/XZ
};

// The bytes a field of that kind stores for the check value: a number in its
// ORDER, a digest as it is.
inline std::string ChecksumCheckBytes(const ChecksumCheck& c) {
    std::string kind = c.kind;
    for (char& ch : kind) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    const bool little = kind.size() > 3 && kind.compare(kind.size() - 3, 3, " LE") == 0;
    std::string bytes;
    const std::string hex = c.check;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return little ? std::string(bytes.rbegin(), bytes.rend()) : bytes;
}

// The table through a command line: a save of "123456789" with every check
// value in a field of its own behind it, and a code file that writes the nine
// bytes again and names every checksum over them, so the run must find each
// value there and write it back the same.
inline std::string ChecksumTableSave() {
    std::string save = "123456789";
    for (const ChecksumCheck& c : kChecksumTable) save += ChecksumCheckBytes(c);
    return save;
}
inline std::string ChecksumTableCode() {
    std::string code = "#KELDO_FILE:\r\n#TARGET:FILE\r\n#FILE:SAVE.DAT\r\n#CODE_START:\r\n0-$123456789\r\n#CODE_END:\r\n";
    std::size_t field = 9;
    for (const ChecksumCheck& c : kChecksumTable) {
        char hex[20];
        std::snprintf(hex, sizeof hex, "%zX", field);
        code += "#CHECKSUM:" + std::string(c.kind) + " " + hex + " 0>8\r\n";
        field += ChecksumCheckBytes(c).size();
    }
    return code;
}
// What the dry run says of the field.
inline std::string ChecksumTableDryRun(const ChecksumCheck& c) {
    const std::string v = c.check;
    return "stored " + v + "  now " + v + "  new " + v;
}

}  // namespace keldo::test
