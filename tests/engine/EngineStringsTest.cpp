// Delimiter, path and character helpers: the cuts every header line goes through.
#include <gtest/gtest.h>

#include "engine/EditEngine.h"
#include "base/KeldoError.h"
#include "support/ErrorNumber.h"

namespace keldo {
namespace {

using namespace EditEngine;
using namespace StrCntrl;

// One table row: a helper's result, already computed when the row is built, beside the string it
// must equal; name labels a failing row.
struct Cut {
    const char* name;
    std::string result;
    std::string expected;
};

TEST(Strings, DelimiterAndPathCuts) {
    // Every helper runs while this array is initialized, so an error raised by any one call ends
    // the test before a single row is compared. The rows pin that a cut starts one character past
    // where its delimiter begins, whatever the delimiter's length. They also pin that a missing
    // open or separator gives an empty string rather than an error.
    const Cut cases[] = {
        {"between tag", StrBetween("#TARGET:FILE", "#", ":"), "TARGET"},
        {"between no open", StrBetween("TARGET:FILE", "#", ":"), ""},
        {"between adjacent", StrBetween("#:x", "#", ":"), ""},
        {"between first colon", StrBetween("#SAVE_DIR:C:\\Game;", ":", ";"), "C:\\Game"},
        {"between multi-char open keeps its tail", StrBetween("<<a>", "<<", ">"), "<a"},
        {"between japanese", StrBetween("#対象ファイル=x", "#", "="), "対象ファイル"},
        {"before", StrBefore("1000-2", "-"), "1000"},
        {"before missing gives empty", StrBefore("1000", "-"), ""},
        {"after", StrAfter("1000-2", "-"), "2"},
        {"after missing gives empty", StrAfter("1000", "-"), ""},
        {"after first only", StrAfter("A=B=C", "="), "B=C"},
        {"after at end", StrAfter("A=", "="), ""},
        {"after multi-char keeps second char", StrAfter("a=>b", "=>"), ">b"},
        {"after japanese", StrAfter("対象:値", ":"), "値"},
        {"null trim", NullTrim(std::string("abc\0def", 7)), "abc"},
        {"null trim none", NullTrim("abc"), "abc"},
        {"file name", PathFileName("C:\\Game\\save.dat"), "save.dat"},
        {"file name bare", PathFileName("save.dat"), "save.dat"},
        {"file name trailing sep", PathFileName("C:\\Game\\"), ""},
        {"directory", PathDirectory("C:\\Game\\save.dat"), "C:\\Game\\"},
        {"directory bare", PathDirectory("save.dat"), ""},
        {"join", PathJoin("C:\\Game", "a.txt"), "C:\\Game\\a.txt"},
        {"join sep present", PathJoin("C:\\Game\\", "a.txt"), "C:\\Game\\a.txt"},
        {"join root", PathJoin("C:\\", "Htm_help\\index.htm"), "C:\\Htm_help\\index.htm"},
        {"join empty dir", PathJoin("", "a.txt"), "\\a.txt"},
        {"crlf removed", CrLfRemove("a\r\nb"), "ab"},
        {"crlf lone kept", CrLfRemove("\r\n\n\r"), "\n\r"},
        {"crlf nested", CrLfRemove("\r\r\n\n"), ""},
        {"spaces", SpaceRemove(" a b　c "), "ab　c"},
        {"tabs", TabRemove("\ta\tb"), "ab"},
        {"quotes", QuoteRemove("\"C:\\x\"\""), "C:\\x"},
        {"trim", Trim("  a b  "), "a b"},
        {"trim blanks only", Trim("   "), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(Strings, BetweenFailsWhenCloseDoesNotFollowOpen) {
    struct {
        const char *text, *open, *close;
    } cases[] = {{"a;b:c", ":", ";"}, {"x:#y", "#", ":"}, {"a#b", "#", "#"}};
    // Error 5 means close was not found after open: ";" lies before ":", "#" has no ":" behind it,
    // and with one "#" as both ends no second one follows.
    for (const auto& c : cases)
        EXPECT_EQ(test::ErrorNumberOf([&] { (void)StrBetween(c.text, c.open, c.close); }), 5) << c.text;
}

TEST(Strings, CutsLongerThanSixteenBitsOverflow) {
    const std::string longLine = "#TAG:" + std::string(40000, 'x');
    // The limit falls on the cut's length, not the line's: the 40000-character tail gives error 6,
    // while the three-character TAG from the same line is returned.
    EXPECT_EQ(test::ErrorNumberOf([&] { (void)StrAfter(longLine, ":"); }), 6);
    EXPECT_EQ(StrBetween(longLine, "#", ":"), "TAG");
}

}  // namespace
}  // namespace keldo
