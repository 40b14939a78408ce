// UTF-8 helpers: character counts and cuts, the byte order mark, and text
// that is not UTF-8 at all.
#include <gtest/gtest.h>

#include "app/Json.h"
#include "base/Utf8.h"

namespace keldo {
namespace {

TEST(Utf8, RightCutsWholeCharacters) {
    struct {
        std::string text;
        std::size_t n;
        std::string right;
    } cases[] = {
        {"DATA01.SAV", 3, "SAV"},
        {"セーブ.SAV", 5, "ブ.SAV"},
        {"セーブ", 10, "セーブ"},
        {"a😀b", 2, "😀b"},
        {"abc", 0, ""},
        {"x\xFF\xFEy", 2, "\xFEy"},  // a stray byte counts as one character
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::Right(c.text, c.n), c.right) << c.text << " " << c.n;
}

TEST(Utf8, ByteOrderMarkGoesOnlyAtTheStart) {
    EXPECT_EQ(utf8::StripBom("\xEF\xBB\xBF#FILE:"), "#FILE:");
    EXPECT_EQ(utf8::StripBom("#\xEF\xBB\xBF"), "#\xEF\xBB\xBF");
    EXPECT_EQ(utf8::StripBom("\xEF\xBB"), "\xEF\xBB");
}

TEST(Utf8, WhatIsNotUtf8BecomesTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct {
        std::string in, out;
    } cases[] = {
        {"セーブ😀", "セーブ😀"},
        {"\xFF;", fffd + ";"},
        {"\xC0\xAF", fffd + fffd},             // overlong "/"
        {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\xE3\x82", fffd + fffd},             // cut short at the end
        {std::string("A\0B", 3), std::string("A\0B", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::ToValid(c.in), c.out);
        EXPECT_TRUE(utf8::IsValid(utf8::ToValid(c.in)));
    }
    // The lead byte alone says how long a well-formed sequence is.
    EXPECT_EQ(utf8::LeadLength('A'), 1u);
    EXPECT_EQ(utf8::LeadLength(0xC3), 2u);
    EXPECT_EQ(utf8::LeadLength(0xE3), 3u);
    EXPECT_EQ(utf8::LeadLength(0xF0), 4u);
    for (unsigned char stray : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF}) EXPECT_EQ(utf8::LeadLength(stray), 1u) << +stray;
}

TEST(Json, StringsAreValidUtf8WhateverTheyAreGiven) {
    EXPECT_EQ(json::String("A\xFF\"\\\r\n\x01セ"), "\"A\xEF\xBF\xBD\\\"\\\\\\r\\n\\u0001セ\"");
}

}  // namespace
}  // namespace keldo
