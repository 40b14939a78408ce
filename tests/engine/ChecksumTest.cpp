// The checksum kinds a save file may carry: every kind against its published
// check value, how a "#CHECKSUM:" line is read, and a checksum's range with
// its own field left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Checksum.h"
#include "support/ChecksumTable.h"

namespace keldo::checksum_test {
namespace {

using EditEngine::ChecksumTag;
using EditEngine::ChecksumTagRead;

std::vector<std::uint8_t> Of(std::string_view s) { return {s.begin(), s.end()}; }

ChecksumTag Tag(const std::string& text) {
    const auto tag = ChecksumTagRead(text);
    if (!tag) ADD_FAILURE() << "not read: " << text;
    return tag.value_or(ChecksumTag{});
}

std::string ValueOver(const std::string& tagText, std::string_view bytes) {
    const ChecksumTag tag = Tag(tagText);
    const auto data = Of(bytes);
    return EditEngine::ChecksumValueText(tag, EditEngine::ChecksumOfBytes(tag, data.data(), data.size()));
}

TEST(ChecksumKinds, EveryKindGivesItsCheckValue) {
    for (const test::ChecksumCheck& k : test::kChecksumTable) {
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(ValueOver(std::string(k.kind) + " 0", "123456789"), k.check);
    }
}

TEST(ChecksumKinds, DigestsGiveTheirStandardVectors) {
    const struct {
        const char* tag;
        std::string_view input;
        const char* digest;
    } vectors[] = {
        {"MD5 0", "", "D41D8CD98F00B204E9800998ECF8427E"},
        {"MD5 0", "abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"SHA-1 0", "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"SHA-1 0", "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"SHA-1 0", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {"SHA-256 0", "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"SHA-256 0", "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"SHA-256 0", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(std::string(v.tag) + " of \"" + std::string(v.input) + "\"");
        EXPECT_EQ(ValueOver(v.tag, v.input), v.digest);
    }
}

TEST(ChecksumKinds, ANumberIsStoredInItsOrderAndADigestAsItsBytes) {
    const auto data = Of("123456789");
    const auto stored = [&](const char* text) {
        const ChecksumTag tag = Tag(text);
        return EditEngine::ChecksumOfBytes(tag, data.data(), data.size());
    };
    EXPECT_EQ(stored("CRC-32 LE 0"), (std::vector<std::uint8_t>{0x26, 0x39, 0xF4, 0xCB}));
    EXPECT_EQ(stored("CRC-32 BE 0"), (std::vector<std::uint8_t>{0xCB, 0xF4, 0x39, 0x26}));
    EXPECT_EQ(stored("CRC(12,80F,0,0,1,0) BE 0"), (std::vector<std::uint8_t>{0x0D, 0xAF}));
    EXPECT_EQ(stored("MD5 0").front(), 0x25);
    EXPECT_EQ(stored("MD5 0").size(), 16u);
}

TEST(ChecksumKinds, ALineIsReadWithItsOrderFieldAndRange) {
    const ChecksumTag crc = Tag("  CRC-32 LE 1FC 0>1FB ");
    EXPECT_EQ(crc.kind, EditEngine::ChecksumKind::Crc32);
    EXPECT_EQ(crc.order, EditEngine::ChecksumOrder::LittleEndian);
    EXPECT_EQ(crc.field, 0x1FCu);
    EXPECT_EQ(crc.start, 0u);
    EXPECT_EQ(crc.end, 0x1FBu);
    EXPECT_EQ(crc.text, "CRC-32 LE 1FC 0>1FB");

    const ChecksumTag sha = Tag("SHA-1 0 14>");
    EXPECT_EQ(sha.Width(), 20u);
    EXPECT_EQ(sha.start, 0x14u);
    EXPECT_FALSE(sha.end.has_value());

    const ChecksumTag whole = Tag("sum8\t10");
    EXPECT_EQ(whole.start, 0u);
    EXPECT_FALSE(whole.end.has_value());
    EXPECT_EQ(Tag("CRC(12,80F,0,0,1,0) LE 0").Width(), 2u);
}

TEST(ChecksumKinds, AMalformedLineIsNotRead) {
    for (const char* text : {
             "",                              // nothing
             "CRC-33 LE 0",                   // no such kind
             "CRC-32 0",                      // a number wider than a byte needs its order
             "CRC-32 XE 0",                   // no such order
             "SUM8 LE 0",                     // a byte has no order
             "MD5 BE 0",                      // nor has a digest
             "CRC-32 LE",                     // no field
             "CRC-32 LE 1G",                  // not hexadecimal
             "CRC-32 LE 10000000000000000",   // past 64 bits
             "CRC-32 LE FFFFFFFFFFFFFFFE",    // its field would run past 64 bits
             "CRC-32 LE 0 10",                // a range needs its ">"
             "CRC-32 LE 0 10>F",              // END before START
             "CRC-32 LE 0 >10",               // no START
             "CRC-32 LE 0 0>10 20",           // something more
             "CRC-32 LE 0 0>10;comment",      // a comment is not part of the line
             "CRC(7,07,0,0,0,0) 0",           // narrower than 8 bits
             "CRC(65,07,0,0,0,0) LE 0",       // wider than 64
             "CRC(16,1021,FFFF,0,0) BE 0",    // a parameter missing
             "CRC(16,1021,FFFF,2,0,0) BE 0",  // a reflection is 0 or 1
             "CRC(16,11021,0,0,0,0) BE 0",    // a polynomial wider than the CRC
             "CRC(16,0,0,0,0,0) BE 0",        // no polynomial
             "CRC(16,1021,0,0,0,0 BE 0",      // no ")"
             "CRC(16,1021,0,0,0,0)BE 0",      // no blank after it
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ChecksumTagRead(text).has_value());
    }
}

// A file in memory.
class Memory : public EditEngine::ByteSource {
public:
    explicit Memory(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    std::uint64_t Size() override { return bytes.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        if (offset >= bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(count, bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
        return n;
    }
    std::vector<std::uint8_t> bytes;
};

TEST(ChecksumKinds, TheFieldIsLeftOutOfItsRangeAndEveryTagIsReadInOnePass) {
    // "1234" + a 4-byte field + "56789": a CRC over everything but its field
    // is the CRC of "123456789".
    Memory file(Of("1234\xAA\xBB\xCC\xDD" "56789"));
    const std::vector<ChecksumTag> tags = {Tag("CRC-32 BE 4"), Tag("SUM8 4 0>3"), Tag("CRC-16/ARC LE 0 8>")};
    const auto values = EditEngine::ChecksumsCompute(tags, file);
    EXPECT_EQ(EditEngine::ChecksumValueText(tags[0], values[0]), "CBF43926");
    EXPECT_EQ(values[1], std::vector<std::uint8_t>{'1' + '2' + '3' + '4'});
    EXPECT_EQ(values[2], EditEngine::ChecksumOfBytes(tags[2], file.bytes.data() + 8, 5));
}

TEST(ChecksumKinds, ALaterTagSeesAnEarlierTagsNewField) {
    // A block's CRC at 0 over 8..F, then a whole-file CRC at 4 over its field too.
    Memory file(std::vector<std::uint8_t>(16, 0x11));
    const std::vector<ChecksumTag> tags = {Tag("CRC-32 LE 0 8>F"), Tag("CRC-32 LE 4")};
    ASSERT_FALSE(EditEngine::ChecksumOrderBreach(tags).has_value());
    EditEngine::ChecksumsApply(tags, file, [&](std::uint64_t at, const std::vector<std::uint8_t>& v) {
        std::copy(v.begin(), v.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    });
    const auto now = EditEngine::ChecksumsCompute(tags, file);
    EXPECT_EQ(EditEngine::ChecksumStored(tags[0], file), now[0]);
    EXPECT_EQ(EditEngine::ChecksumStored(tags[1], file), now[1]);
    EXPECT_NE(now[0], now[1]);
}

TEST(ChecksumKinds, OneReadFindsTheValuesNowAndForeseesThoseAfterAPatch) {
    // Every kind family, a range to the end and a closed one, and patches that
    // overlap, fill, reach into a field and make the file grow.
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7 + 3);
    const std::vector<std::vector<EditEngine::WritePlan>> patches = {
        {},
        {EditEngine::WritePlanOf("10-S1"), EditEngine::WritePlanOf("100>1FF-AB"), EditEngine::WritePlanOf("180-L70000")},
        {EditEngine::WritePlanOf("0>BB7-00")},                       // the whole file
        {EditEngine::WritePlanOf("BB0>C40-1234"), EditEngine::WritePlanOf("D00-FF")},  // past the end
    };
    for (const char* text : {"CRC-32 LE 0 4>", "ADLER-32 BE 800 10>7FF", "CRC-32 BE BB4", "CRC-16/ARC LE 20 0>1F",
                             "WSUM16 LE 40", "SHA-256 60 100>"}) {
        const ChecksumTag tag = Tag(text);
        for (std::size_t n = 0; n < patches.size(); ++n) {
            SCOPED_TRACE(std::string(text) + ", patch " + std::to_string(n));
            Memory file(bytes);
            const auto found = EditEngine::ChecksumsNowAndAfter({tag}, file, patches[n]);
            EXPECT_EQ(found.now[0], EditEngine::ChecksumsCompute({tag}, file)[0]);
            Memory patched(bytes);
            for (const auto& p : patches[n]) {
                if (p.start + p.length > patched.bytes.size()) patched.bytes.resize(p.start + p.length);
                p.Fill(0, patched.bytes.data() + p.start, p.length);
            }
            ASSERT_TRUE(found.after[0].has_value());
            EXPECT_EQ(*found.after[0], EditEngine::ChecksumsCompute({tag}, patched)[0]);
        }
    }
    // Over an earlier tag's field the value after waits for that field.
    Memory file(bytes);
    const auto found = EditEngine::ChecksumsNowAndAfter({Tag("CRC-32 LE 0 8>F"), Tag("CRC-32 LE 4")}, file, patches[1]);
    EXPECT_TRUE(found.after[0].has_value());
    EXPECT_FALSE(found.after[1].has_value());
}

TEST(ChecksumKinds, AnOrderWhereALaterFieldChangesAnEarlierRangeIsFound) {
    const auto breach = [](std::vector<std::string> texts) {
        std::vector<ChecksumTag> tags;
        for (const auto& t : texts) tags.push_back(Tag(t));
        return EditEngine::ChecksumOrderBreach(tags);
    };
    EXPECT_FALSE(breach({"CRC-32 LE 0 8>F", "CRC-32 LE 4"}).has_value());
    EXPECT_FALSE(breach({"SUM8 0 10>1F", "SUM8 1 20>2F", "SHA-1 40 0>3F"}).has_value());
    EXPECT_EQ(breach({"CRC-32 LE 4", "CRC-32 LE 0 8>F"}), 0u);      // the whole file over a later field
    EXPECT_EQ(breach({"SUM8 0 10>1F", "SUM16 BE 1F 20>2F"}), 0u);   // a later field's first byte in range
    EXPECT_EQ(breach({"SUM8 0 10>", "SUM8 1 2>3", "SUM8 100 4>5"}), 0u);  // to the end of the file
    EXPECT_EQ(breach({"SUM8 0 10>1F", "SUM8 1 2>3", "SUM16 LE 1 4>5"}), 1u);  // two fields on one byte
}

TEST(ChecksumKinds, ATagFitsAFileOnlyWithItsFieldAndRangeInside) {
    EXPECT_TRUE(EditEngine::ChecksumFits(Tag("CRC-32 LE C 0>B"), 16));
    EXPECT_TRUE(EditEngine::ChecksumFits(Tag("SUM8 F 10>"), 16));  // an empty range at the end
    EXPECT_FALSE(EditEngine::ChecksumFits(Tag("CRC-32 LE D 0>B"), 16));
    EXPECT_FALSE(EditEngine::ChecksumFits(Tag("CRC-32 LE 0 4>10"), 16));
    EXPECT_FALSE(EditEngine::ChecksumFits(Tag("SUM8 0 11>"), 16));
}

}  // namespace
}  // namespace keldo::checksum_test
