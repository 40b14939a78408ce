// The four code-file formats, read the way the open action reads them: a real
// file, the loader's reading and recognition, then the interpreter, with the
// program's own rewrite windows (in-memory controls) receiving what it writes
// and an in-memory registry behind the install-folder lookup.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>

#include "support/FakeRegistry.h"
#include "platform/Text.h"
#include "codefile/DclKeldo.h"
#include "base/KeldoError.h"
#include "support/ErrorNumber.h"
#include "support/TestSupport.h"
#include "ui/headless/Headless.h"

namespace keldo {
namespace {

using Lines = std::vector<std::string>;
using Shown = std::map<std::string, std::string>;

// Every line ended by CR LF, as the authoring window writes code files.
std::string File(std::initializer_list<std::string> lines) {
    // Each line, the last one included, gets CR LF appended, so File({"a", "b"}) yields
    // "a\r\nb\r\n" and an empty list yields an empty string. The interpreters see the same endings
    // they would get from a file written by the authoring window.
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

// Puts the two lines #KELDO_FILE: and #TARGET:<target> in front of the given lines. The target
// decides which name the interpreter then demands: a FILE target without #FILE gives kNoFile,
// PROCESS without #PROCESS gives kNoProcess, and REGISTRY without #REGISTRY gives kNoKey. The two
// prefix lines also count toward the 128-line limit tested below.
std::string Tagged(const std::string& target, std::initializer_list<std::string> lines) {
    return File({"#KELDO_FILE:", "#TARGET:" + target}) + File(lines);
}

// n lines made by make(i), each ended by CR LF.
std::string Repeat(int n, const std::function<std::string(int)>& make) {
    // When n is zero or negative the result is empty. The bound tests use this to pad a file to an
    // exact count of significant lines.
    std::string out;
    for (int i = 0; i < n; ++i) out += make(i) + "\r\n";
    return out;
}

// Renders i as four upper-case hexadecimal digits, zero-padded: 10 gives "000A" and 100 gives
// "0064". The table tests call it with i below 101, so every address has exactly four digits and
// all addresses differ.
std::string Hex4(int i) {
    char buf[8];
    // snprintf writes at most sizeof buf bytes, terminator included. A value needing more than
    // seven digits would be cut short rather than overrun buf.
    std::snprintf(buf, sizeof buf, "%04X", i);
    return buf;
}

// These texts are compared byte for byte with the message text the interpreter shows. A change in
// spelling on either side makes every refusal case fail.
constexpr const char* kNoCode = "改造コードが設定されていません";
constexpr const char* kNoFile = "ファイル名が設定されていません";
constexpr const char* kNoProcess = "プロセス名が設定されていません";
constexpr const char* kNoKey = "レジストリのキー名が設定されていません";
constexpr const char* kNtOnly = "このコードファイルは、ＷｉｎＮＴ／２０００専用です";
constexpr const char* k9xOnly = "このコードファイルは、Ｗｉｎ９５／９８専用です";

// One interpreter scenario. accepted is what Interpret returns. data set to nullopt skips the
// data-line check. shown lists only the names to check, and any other name is ignored. A refusal
// of nullptr demands that no message appears at all.
struct Case {
    const char* name;
    std::string file;
    bool accepted;
    std::optional<Lines> data;  // the data lines up to the end mark
    Shown shown;                // header values and window controls, by name (see Observed)
    const char* refusal = nullptr;
};

// gtest builds a new fixture for each TEST_F, but the Check calls inside one test share it. Fresh
// resets only the messages, lines and file, so the registry, system and host keep whatever the
// previous case set.
class CodeFile : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    // Runs after every test. Any lookup that opens a registry key must close it again, including
    // when the query throws, or this fails.
    void TearDown() override { EXPECT_EQ(registry.liveKeys, 0) << "a registry key was left open"; }

    // An empty code file, no messages shown.
    void Fresh() {
        // Messages from an earlier load are dropped so that ExpectRefusal counts only what the
        // next load shows.
        toolkit.dialogs.messages.clear();
        lines = {};
        file = {};
    }

    // Reads the bytes as a code file and runs the interpreter the file asks for.
    bool Load(const std::string& bytes) {
        // The same path is rewritten on every load, so a case never reads the previous case's
        // bytes.
        const std::string path = dir.File("code.kld");
        test::WriteBytes(path, bytes);
        // The real file services read the file, so byte order marks and Shift-JIS bytes are
        // decoded as the application decodes them. The result is kept in lines for the interpreter
        // call.
        lines = DclKeldo::CodeFileRead(test::RealServices().files, path);
        // The context carries the fixture's dialogs, registry, system and host string. The
        // interpreter's OS check compares against that host string, which a test can change before
        // loading.
        DclKeldo::LoadContext ctx{toolkit.dialogs, nullptr, registry, system, host};
        // Returns false when the file is refused with a message. Malformed input throws an error
        // instead, which LoadError turns into its number.
        return DclKeldo::Interpret(ctx, lines, file);
    }

    int LoadError(const std::string& bytes) {
        // Load's return value is dropped. Only the error number of what the load throws is
        // returned, obtained through ErrorNumberOf.
        return test::ErrorNumberOf([&] { Load(bytes); });
    }

    // Copies table slots up to the first kSentinel, without including it. In the bound test,
    // DataLines has 100 entries and slot 100 reads "EOF", so the sentinel is the slot after the
    // last data line.
    Lines DataLines() const {
        Lines out;
        for (const auto& slot : file.DataLineTable) {
            if (slot == DclKeldo::kSentinel) return out;
            out.push_back(slot);
        }
        // This marker is appended only when no sentinel was found in the whole table. An expected
        // list then never matches silently, and the failure shows the cause.
        out.push_back("<no end mark>");
        return out;
    }

    // What a user or a rewrite window can see now.
    Shown Observed() const {
        // The header values are always reported, even when they are empty. SleepTime goes through
        // to_string, so a default header shows "0".
        const auto& h = file.CodeHeader;
        Shown m{{"TargetFileName", h.TargetFileName},     {"TargetProcessName", h.TargetProcessName},
                {"TargetRegistryKey", h.TargetRegistryKey}, {"SleepTime", std::to_string(h.SleepTime)},
                {"ChecksumAddress", h.ChecksumAddress},     {"TimeStamp", h.TimeStamp}};
        auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
        const auto& w = file.windows;
        // For the save-file window, txtSavFilePath is reported empty whenever pathFixed is false,
        // whatever the box holds. The two Enabled flags are the inverse of pathFixed: a path set
        // by the code file locks both the box and the search button.
        if (w.file) {
            m["lblSavFileName"] = w.file->savFileName;
            m["txtSavFilePath"] = w.file->pathFixed ? w.file->savFilePath : std::string();
            m["txtSavFilePath.Enabled"] = yesNo(!w.file->pathFixed);
            m["cmdCodeSearch.Enabled"] = yesNo(!w.file->pathFixed);
        } else {
            // A window that was never created is reported as "not loaded". A case can therefore
            // assert that the other formats' windows stay unloaded.
            m["frmFileEdit"] = "not loaded";
        }
        if (w.memory) {
            m["lblProcessName"] = w.memory->processName;
            // timerInterval is shown as decimal milliseconds: a REFRESH_RATE of 10 seconds appears
            // as "10000".
            m["Timer1.Interval"] = std::to_string(w.memory->timerInterval);
        } else {
            m["frmMemEdit"] = "not loaded";
        }
        if (w.registry)
            m["lblRegistryKey"] = w.registry->registryKey;
        else
            m["frmRegEdit"] = "not loaded";
        return m;
    }

    void ExpectShown(const Shown& expected) {
        const Shown seen = Observed();
        // Only the names in expected are checked. A name that Observed did not produce compares as
        // "<absent>", for example lblProcessName when the memory window is not loaded.
        for (const auto& [name, value] : expected) {
            const auto it = seen.find(name);
            EXPECT_EQ(it == seen.end() ? "<absent>" : it->second, value) << name;
        }
    }

    void ExpectRefusal(const char* text) {
        const auto& msgs = toolkit.dialogs.messages;
        // With no expected refusal there must be no message. The streamed front() is evaluated
        // only when the expectation fails, that is, when a message exists.
        if (!text) {
            EXPECT_TRUE(msgs.empty()) << msgs.front().text;
            return;
        }
        // Exactly one message is allowed: a refusal stops the walk, so a second message would mean
        // processing went on after it.
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].text, text);
        // Every refusal shares this error title and the exclamation icon. Only the text differs
        // between causes.
        EXPECT_EQ(msgs[0].title, "コードファイルエラー");
        EXPECT_EQ(msgs[0].icon, ui::Icon::Exclamation);
    }

    void Check(const Case& c) {
        // Failures inside the case are labelled with the case name.
        SCOPED_TRACE(c.name);
        // Clears the previous case's messages and results before loading.
        Fresh();
        bool accepted = false;
        // A refusal must come back as false with a message, never as an exception. Bad input that
        // throws is tested separately through LoadError.
        ASSERT_NO_THROW(accepted = Load(c.file));
        EXPECT_EQ(accepted, c.accepted);
        // A case with nullopt data leaves the table unchecked.
        if (c.data) {
            EXPECT_EQ(DataLines(), *c.data);
        }
        ExpectShown(c.shown);
        ExpectRefusal(c.refusal);
    }

    test::TempDir dir;
    test::FakeRegistry registry;
    test::TestSystem system;
    // Tests that exercise OS_TYPE overwrite this string. Every other case sees the NT host and its
    // default value.
    std::string host = "WINDOWS_NT/2000";
    // Message boxes are recorded in dialogs.messages instead of being displayed, which is what
    // ExpectRefusal inspects.
    ui::headless::HeadlessToolkit toolkit;
    DclKeldo::CodeLines lines;
    // Holds the header, data table and window models from the most recent Interpret call. Observed
    // and DataLines read from it.
    DclKeldo::CodeFile file;
};

// ------------------------------------------------------------ tagged format

TEST_F(CodeFile, TaggedFiles) {
    // The cases show the tagged rules. A label before the first colon is dropped
    // ("HP:0041A2C0-L9999" gives "0041A2C0-L9999"), but colons after the value mark stay
    // ("1000-$A:B"). A ";" right after the value stays, while a ";" after a blank starts a
    // comment. TABs are removed anywhere, so "\t02\t00-0A" gives "0200-0A". Header tags inside a
    // section are kept as data. A REFRESH_RATE of 10 seconds becomes 10000 ms.
    const Case cases[] = {
        {"a process file as the authoring window writes it",
         Tagged("PROCESS", {"#PROCESS:GAME.EXE", "#OS_TYPE:WIN2K|WIN9X", "#CODE_START:", "HP:0041A2C0-L9999",
                            "0041A2C4>0041A2C7-00", "#CODE_END:", "#REFRESH_RATE:10", "#SLEEP_TIME:5"}),
         true,
         Lines{"0041A2C0-L9999", "0041A2C4>0041A2C7-00"},
         {{"TargetProcessName", "GAME.EXE"},
          {"lblProcessName", "GAME.EXE"},
          {"Timer1.Interval", "10000"},
          {"SleepTime", "5"},
          {"frmFileEdit", "not loaded"},
          {"frmRegEdit", "not loaded"}}},
        {"a save file with a checksum field and a time stamp",
         Tagged("FILE", {"#FILE:DATA01.SAV", "#CODE_START:", "0100-FF", "#CODE_END:", "#CHECKSUM_ADDRESS_BYTE:1FF0-1",
                         "#TIME_STAMP:03/04/05 06:07"}),
         true,
         Lines{"0100-FF"},
         {{"TargetFileName", "DATA01.SAV"},
          {"lblSavFileName", "DATA01.SAV"},
          {"ChecksumAddress", "1FF0-1"},
          {"TimeStamp", "03/04/05 06:07"},
          {"txtSavFilePath", ""},
          {"txtSavFilePath.Enabled", "yes"},
          {"cmdCodeSearch.Enabled", "yes"},
          {"frmMemEdit", "not loaded"}}},
        {"tags in any letter case; values untrimmed, later colons kept",
         Tagged("file", {"#file: DATA 01.SAV", "#Save_Dir:Save\\Data", "#Code_Start:", "0100-FF", "#CODE_END:",
                         "#time_stamp:03/04/05 06:07"}),
         true,
         Lines{"0100-FF"},
         {{"TargetFileName", " DATA 01.SAV"}, {"TimeStamp", "03/04/05 06:07"}}},
        {"a registry file keeps the colons of its values",
         Tagged("REGISTRY", {"#REGISTRY:HKEY_CURRENT_USER\\Software\\Game", "#CODE_START:", "Path-C:\\Games",
                             "Dir:Path-C:\\Games", "Title-$A:B", "Volume-0x00000064", "#CODE_END:"}),
         true,
         Lines{"Path-C:\\Games", "Path-C:\\Games", "Title-$A:B", "Volume-0x00000064"},
         {{"TargetRegistryKey", "HKEY_CURRENT_USER\\Software\\Game"},
          {"lblRegistryKey", "HKEY_CURRENT_USER\\Software\\Game"},
          {"frmFileEdit", "not loaded"}}},
        {"code lines: labels, comments, blanks and TABs",
         Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "HP:1000-64", "HP:1000-64;max", "1000-$A:B",
                         "0041A2C0-03E7 ; max", "  0100-05\t", "\t02\t00-0A", "   ;only a comment", "#FILE:X",
                         "#CODE_END:"}),
         true,
         Lines{"1000-64", "1000-64;max", "1000-$A:B", "0041A2C0-03E7", "0100-05", "0200-0A", "", "#FILE:X"},
         {{"TargetFileName", "A.SAV"}}},
        {"two sections make one list; header lines between them still count",
         Tagged("FILE", {"#CODE_START:", "0100-01", "#CODE_END:", "#FILE:A.SAV", "#CODE_START:", "0200-02",
                         "#CODE_END:"}),
         true,
         Lines{"0100-01", "0200-02"},
         {{"TargetFileName", "A.SAV"}}},
        {"only #CODE_END: itself, after cleaning, ends a section",
         Tagged("FILE", {"#code_start:", "#code_end:", "#CODE_END:x", "  #CODE_END:  ;end", "#FILE:A.SAV"}),
         true,
         Lines{"#code_end:", "#CODE_END:x"},
         {{"TargetFileName", "A.SAV"}}},
        {"an end line led by a TAB ends the section and the walk goes on behind it",
         Tagged("PROCESS", {"#CODE_START:", "0100-01", "\t#CODE_END:", "#PROCESS:GAME.EXE", "#SLEEP_TIME:3"}),
         true,
         Lines{"0100-01"},
         {{"TargetProcessName", "GAME.EXE"}, {"SleepTime", "3"}}},
        {"EOF inside a section is a data line, where the list then ends",
         Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "0100-01", "EOF", "0200-02", "#CODE_END:"}),
         true,
         Lines{"0100-01"},
         {}},
        {"EOF among the header lines ends the file there",
         Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "0100-01", "#CODE_END:", "EOF", "#FILE:B.SAV"}),
         true,
         Lines{"0100-01"},
         {{"TargetFileName", "A.SAV"}}},
        {"no code section", Tagged("FILE", {"#FILE:A.SAV"}), false, std::nullopt, {}, kNoCode},
        {"an empty code section", Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "#CODE_END:"}), false, Lines{}, {},
         kNoCode},
        {"no code and no name: the code is missed first", Tagged("FILE", {"#SLEEP_TIME:1"}), false, std::nullopt, {},
         kNoCode},
        {"a save file without its name",
         Tagged("FILE", {"#PROCESS:GAME.EXE", "#REGISTRY:HKEY_USERS\\X", "#CODE_START:", "01-01", "#CODE_END:"}),
         false, Lines{"01-01"}, {}, kNoFile},
        {"a process file without its process",
         Tagged("PROCESS", {"#FILE:A.SAV", "#CODE_START:", "01-01", "#CODE_END:"}), false, Lines{"01-01"}, {},
         kNoProcess},
        {"a registry file without its key",
         Tagged("REGISTRY", {"#PROCESS:GAME.EXE", "#CODE_START:", "01-01", "#CODE_END:"}), false, Lines{"01-01"}, {},
         kNoKey},
    };
    // Check resets the fixture's results first, so the cases do not depend on their order.
    for (const auto& c : cases) Check(c);
}

// WIN2K alone is refused on every host except "WINDOWS_NT/2000", and WIN9X alone on every host
// except "WINDOWS_9X". Both values, or an empty value, pass everywhere. The value is trimmed, so "
// WIN2K " still refuses. The value's letter case matters: "win2k" is not WIN2K and passes on a 9X
// host.
TEST_F(CodeFile, OsTypeLimitsAFileToItsSystems) {
    struct OsCase {
        const char* host;
        const char* line;
        const char* refusal;
    } cases[] = {
        {"WINDOWS_9X", "#OS_TYPE:WIN2K", kNtOnly},
        {"WINDOWS_9X", "#OS_TYPE: WIN2K ", kNtOnly},
        {"OtherOS", "#OS_TYPE:WIN2K", kNtOnly},
        {"WINDOWS_NT/2000", "#OS_TYPE:WIN9X", k9xOnly},
        {"WINDOWS3.1", "#os_type:WIN9X", k9xOnly},
        {"WINDOWS_NT/2000", "#OS_TYPE:WIN2K", nullptr},
        {"WINDOWS_9X", "#OS_TYPE:WIN9X", nullptr},
        {"WINDOWS_9X", "#OS_TYPE:win2k", nullptr},
        {"WINDOWS_9X", "#OS_TYPE:WIN2K|WIN9X", nullptr},
        {"OtherOS", "#OS_TYPE:WIN2K|WIN9X", nullptr},
        {"OtherOS", "#OS_TYPE:", nullptr},
    };
    for (const auto& c : cases) {
        // The host stays changed after the loop. Later tests in this fixture get a new fixture, so
        // the default host comes back for them.
        host = c.host;
        // The refusal stops the walk at once: the lines behind it are not read,
        // and no second message follows.
        Check({c.line, Tagged("PROCESS", {c.line, "#PROCESS:GAME.EXE", "#CODE_START:", "01-01", "#CODE_END:"}),
               c.refusal == nullptr, std::nullopt,
               c.refusal ? Shown{{"frmMemEdit", "not loaded"}} : Shown{{"lblProcessName", "GAME.EXE"}}, c.refusal});
    }
}

// Rounding works like this: 0.0025 s is 2.5 ms and rounds to 2, while 0.0035 s is 3.5 ms and
// rounds to 4. Reading stops where the number does, so "1e3" is read as 1 s, that is 1000 ms, and
// "1.2.3" as 1.2 s. "&H10" is hexadecimal 16, giving 16000 ms. "2147483.647" gives the largest
// 32-bit value; one more second is error 6 below.
TEST_F(CodeFile, RefreshRateAndSleepTimeNumbers) {
    // seconds -> milliseconds, rounded halves to even, reading stops where the number does
    const std::pair<const char*, const char*> rates[] = {
        {"2.5", "2500"},      {"10", "10000"},   {"  3", "3000"},  {"+3", "3000"},      {".5", "500"},
        {"5.", "5000"},       {"0.0005", "0"},   {"0.0015", "2"},  {"0.0025", "2"},     {"0.0035", "4"},
        {"0.00251", "3"},     {"-0.0004", "0"},  {"abc", "0"},     {"", "0"},           {"- 5", "0"},
        {"1e3", "1000"},      {"2.5s", "2500"},  {"1.2.3", "1200"}, {"&H10", "16000"},   {"&h1f", "31000"},
        {"&HG", "0"},         {"&", "0"},        {"2147483.647", "2147483647"},
    };
    for (const auto& [value, ms] : rates)
        Check({value, Tagged("PROCESS", {"#PROCESS:G.EXE", std::string("#REFRESH_RATE:") + value, "#CODE_START:",
                                         "01-01", "#CODE_END:"}),
               true, std::nullopt, {{"Timer1.Interval", ms}}});

    // SLEEP_TIME keeps whole seconds, with halves rounded to even: 2.5 gives 2, 3.5 gives 4, -2.5
    // gives -2. The range is -32768 to 32767, and -32768.5 rounds to -32768, so it is still
    // accepted.
    const std::pair<const char*, const char*> sleeps[] = {
        {"2.5", "2"},          {"3.5", "4"},     {"-2.5", "-2"},   {"0.5", "0"},    {"1.5", "2"},
        {"7abc", "7"},         {"", "0"},        {"32767", "32767"}, {"-32768", "-32768"},
        {"-32768.5", "-32768"}, {"&H7FFF", "32767"},
    };
    for (const auto& [value, seconds] : sleeps)
        Check({value, Tagged("PROCESS", {"#PROCESS:G.EXE", std::string("#SLEEP_TIME:") + value, "#CODE_START:",
                                         "01-01", "#CODE_END:"}),
               true, std::nullopt, {{"SleepTime", seconds}}});
}

// A file lacking a tag must not inherit the value of the file loaded before it:
// a checksum field of one game applied to another game's save file corrupts it.
TEST_F(CodeFile, NothingCarriesOverFromTheFileLoadedBefore) {
    // The first load sets every header field that the following loads must not inherit.
    ASSERT_TRUE(Load(Tagged("FILE", {"#FILE:A.SAV", "#SLEEP_TIME:5", "#CHECKSUM_ADDRESS_BYTE:1FF0-1",
                                     "#TIME_STAMP:03/04/05 06:07", "#PROCESS:P.EXE", "#REGISTRY:HKEY_USERS\\X",
                                     "#CODE_START:", "01-01", "#CODE_END:"})));
    // The empty header values that each later load is expected to show.
    const Shown cleared{{"TargetFileName", ""}, {"TargetRegistryKey", ""}, {"SleepTime", "0"},
                        {"ChecksumAddress", ""}, {"TimeStamp", ""}};

    Fresh();
    // This file lacks #FILE:, so it is refused with kNoFile. Even so, the header must read as
    // cleared, not as A.SAV with its old checksum and time stamp.
    EXPECT_FALSE(Load(Tagged("FILE", {"#CODE_START:", "01-01", "#CODE_END:"})));
    ExpectRefusal(kNoFile);
    ExpectShown(cleared);

    // One file in each of the other three formats. None sets a sleep time, checksum field or time
    // stamp.
    const std::string others[] = {
        File({"#EXSTAND_CODE_TEXT", "#PROCESS=G", "01-01", "#END_CODE_TEXT"}),
        File({"#FILE:B.SAV;", "#DATA:01=01;"}),
        File({"TITLE:t", "FILENAME:B.SAV", "CODE:01-01"}),
    };
    for (const auto& other : others) {
        ASSERT_TRUE(Load(Tagged("FILE", {"#FILE:A.SAV", "#SLEEP_TIME:5", "#CHECKSUM_ADDRESS_BYTE:1FF0-1",
                                         "#TIME_STAMP:03/04/05 06:07", "#CODE_START:", "01-01", "#CODE_END:"})));
        // Clears the messages, lines and file before loading the other format.
        Fresh();
        // Each of these files must be accepted while showing the cleared fields checked on the
        // next line.
        EXPECT_TRUE(Load(other)) << other;
        ExpectShown({{"SleepTime", "0"}, {"ChecksumAddress", ""}, {"TimeStamp", ""}});
    }
}

// ------------------------------------------------------ install folder lookup

TEST_F(CodeFile, SaveFileBelowTheInstallFolder) {
    using Setup = std::function<void(test::FakeRegistry&)>;
    const std::string key = "SOFTWARE\\Vendor\\Game";
    // text(value) returns a setup that stores value as text under LocalMachine, at the game's key,
    // in the value named "Path".
    auto text = [&](const std::string& value) {
        return [=](test::FakeRegistry& r) { r.PutText(platform::RegistryRoot::LocalMachine, key, "Path", value); };
    };
    // A lookup happens only when both tags are present and the key names a known root followed by
    // a backslash and a subkey. Otherwise the registry is never opened, as the looksUp cases
    // check.
    const std::string keyTag = "#REGKEY_INSTALL_PATH:HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Game";
    const std::string valueTag = "#REGDATA_INSTALL_PATH:Path";
    const std::initializer_list<std::string> code = {"#CODE_START:", "01-01", "#CODE_END:"};
    // Appends the one-line code section after the given lines, so every case has data and can be
    // accepted.
    auto file = [&](std::initializer_list<std::string> lines) {
        std::string f = Tagged("FILE", lines);
        for (const auto& l : code) f += l + "\r\n";
        return f;
    };
    const std::string usual = file({keyTag, valueTag, "#SAVE_DIR:Save", "#FILE:DATA01.SAV"});

    // path is the full save path expected in the locked box. looksUp says whether exactly one
    // registry open must have happened.
    struct InstallCase {
        const char* name;
        std::string file;
        Setup setup;
        const char* path;  // nullptr: the box stays open, empty, for the user's own choice
        bool looksUp = true;
    } cases[] = {
        {"a program file names its folder", usual, text("C:\\Game\\GAME.EXE"), "C:\\Game\\Save\\DATA01.SAV"},
        {"the FILE line may come after SAVE_DIR and the section",
         Tagged("FILE", {"#SAVE_DIR:Save", keyTag, "#CODE_START:", "01-01", "#CODE_END:", valueTag,
                         "#FILE:DATA01.SAV"}),
         text("C:\\Game\\GAME.EXE"), "C:\\Game\\Save\\DATA01.SAV"},
        {"a folder", usual, text("C:\\Game"), "C:\\Game\\Save\\DATA01.SAV"},
        {"a folder without SAVE_DIR", file({keyTag, valueTag, "#FILE:DATA01.SAV"}), text("C:\\Game"),
         "C:\\Game\\DATA01.SAV"},
        {"a folder ending in \\", usual, text("C:\\Game\\"), "C:\\Game\\Save\\DATA01.SAV"},
        {"a dot in an inner folder name", usual, text("C:\\Vendor Inc.\\Game"),
         "C:\\Vendor Inc.\\Game\\Save\\DATA01.SAV"},
        {"Japanese names", usual, text("D:\\ゲーム\\起動.exe"), "D:\\ゲーム\\Save\\DATA01.SAV"},
        {"only the key tag", file({keyTag, "#SAVE_DIR:Save", "#FILE:DATA01.SAV"}), text("C:\\Game"), nullptr,
         false},
        {"only the value tag", file({valueTag, "#SAVE_DIR:Save", "#FILE:DATA01.SAV"}), text("C:\\Game"), nullptr,
         false},
        {"the key is missing", usual, [](test::FakeRegistry&) {}, nullptr},
        {"the value is missing", usual, [&](test::FakeRegistry& r) { r.AddKey(platform::RegistryRoot::LocalMachine, key); },
         nullptr},
        {"the value is binary", usual,
         [&](test::FakeRegistry& r) { r.Put(platform::RegistryRoot::LocalMachine, key, "Path", platform::kRegBinary, {1}); },
         nullptr},
        {"the value is a number", usual,
         [&](test::FakeRegistry& r) {
             // The value is a four-byte number, not text, so it names no folder and the box stays
             // open.
             r.Put(platform::RegistryRoot::LocalMachine, key, "Path", platform::kRegDword, {1, 0, 0, 0});
         },
         nullptr},
        {"the read fails", usual,
         [&](test::FakeRegistry& r) {
             // A readable text value is stored, but the query throws, so the lookup fails after
             // the key has been opened. The box stays open, and TearDown checks that the key was
             // closed anyway.
             r.PutText(platform::RegistryRoot::LocalMachine, key, "Path", "C:\\Game");
             r.queryThrows = 75;
         },
         nullptr},
        {"a bare file name names no folder", usual, text("GAME.EXE"), nullptr},
        {"an unknown root", file({"#REGKEY_INSTALL_PATH:HKLM\\SOFTWARE\\Vendor\\Game", valueTag, "#FILE:DATA01.SAV"}),
         text("C:\\Game"), nullptr, false},
        {"a key without \\", file({"#REGKEY_INSTALL_PATH:HKEY_LOCAL_MACHINE", valueTag, "#FILE:DATA01.SAV"}),
         text("C:\\Game"), nullptr, false},
    };
    for (const auto& c : cases) {
        // Fresh never touches the registry, so the keys, the open log and the throw setting are
        // reset here for each case.
        registry.keys.clear();
        registry.opens.clear();
        registry.queryThrows = 0;
        c.setup(registry);
        // A folder whose last part contains a dot counts as a program file and is dropped:
        // "C:\Game\GAME.EXE" gives "C:\Game". A dot in an inner part does not. A trailing
        // backslash adds no second one, and a bare "GAME.EXE" leaves no folder.
        const bool fixed = c.path != nullptr;
        Check({c.name, c.file, true, Lines{"01-01"},
               {{"txtSavFilePath", fixed ? c.path : ""},
                {"txtSavFilePath.Enabled", fixed ? "no" : "yes"},
                {"cmdCodeSearch.Enabled", fixed ? "no" : "yes"},
                {"lblSavFileName", "DATA01.SAV"}}});
        // One open when a lookup is due, even when it finds nothing. None when a tag is missing or
        // the key cannot be split into a root and a subkey.
        EXPECT_EQ(registry.opens.size(), c.looksUp ? 1u : 0u) << c.name;
        for (const auto& o : registry.opens) {
            // Every open must use LocalMachine, the subkey after the root name, and query-only
            // access.
            EXPECT_EQ(o.root, platform::RegistryRoot::LocalMachine);
            EXPECT_EQ(o.subkey, key);
            EXPECT_EQ(o.access, platform::RegistryAccess::QueryValue);
        }
    }
}

// ---------------------------------------------------------- code-text format

TEST_F(CodeFile, CodeTextFiles) {
    // The cases show the code-text rules. A "%" line is stored with "-" and sets a 2500 ms
    // interval. TIMER counts tenths of a second, so 5 gives 500 ms and 1.25 gives 125 ms;
    // whichever line comes later wins. #PROCESS gets ".EXE" appended. The name from #対象ファイル is the
    // last part of its path. Only an upper-case #END_CODE_TEXT at the start of a line counts as
    // data; any other end line closes its block.
    const Case cases[] = {
        {"a save-file code text",
         File({"#SFX_CODE_TEXT", "#VERSION 1.0", "#対象ファイル=\"C:\\Game\\Save\\DATA01.SAV\"", "HP:0041A2C0%03E7",
               "0041A2C4-03E7 ; max", "#END_CODE_TEXT"}),
         true,
         Lines{"0041A2C0-03E7", "0041A2C4-03E7"},
         {{"TargetFileName", "DATA01.SAV"}, {"lblSavFileName", "DATA01.SAV"}, {"Timer1.Interval", "2500"}}},
        {"a process code text: TIMER in tenths of a second",
         File({"#EXSTAND_CODE_TEXT", "#PROCESS=game", "#TIMER=5", "0041A2C0-03E7", "#END_CODE_TEXT"}),
         true,
         Lines{"0041A2C0-03E7"},
         {{"TargetProcessName", "game.EXE"}, {"lblProcessName", "game.EXE"}, {"Timer1.Interval", "500"},
          {"frmFileEdit", "not loaded"}}},
        {"a % line after TIMER repeats every 2.5 seconds",
         File({"#EXSTAND_CODE_TEXT", "#PROCESS=game", "#TIMER=5", "0041A2C0%03E7", "#END_CODE_TEXT"}),
         true,
         Lines{"0041A2C0-03E7"},
         {{"Timer1.Interval", "2500"}}},
        {"TIMER after the % line has the last word",
         File({"#EXSTAND_CODE_TEXT", "#PROCESS=game", "0041A2C0%03E7", "#END_CODE_TEXT", "#TIMER=1.25"}),
         true,
         Lines{"0041A2C0-03E7"},
         {{"Timer1.Interval", "125"}}},
        {"keys in small letters, quotes and blanks around the name",
         File({"#exstand_code_text", "#process= \"game\" ", "#timer=3", "01-01", "#END_CODE_TEXT"}),
         true,
         Lines{"01-01"},
         {{"TargetProcessName", "game.EXE"}, {"Timer1.Interval", "300"}}},
        {"end lines that do not begin with # end their block; the walk goes on",
         File({"#EXSTAND_CODE_TEXT", "0100-01", "  #END_CODE_TEXT", "0200-02", "\t#END_CODE_TEXT", "0300-03",
               "X:#END_CODE_TEXT", "0400-04", "#END_CODE_TEXT ; done", "#PROCESS=game"}),
         true,
         Lines{"0100-01", "0200-02", "0300-03", "0400-04"},
         {{"TargetProcessName", "game.EXE"}}},
        {"an end line in small letters is data",
         File({"#SFX_CODE_TEXT", "#対象ファイル=A.SAV", "0100-01", "#end_code_text", "#END_CODE_TEXT"}),
         true,
         Lines{"0100-01", "#end_code_text"},
         {}},
        {"colons behind a value mark stay in the value",
         File({"#SFX_CODE_TEXT", "#対象ファイル=A.SAV", "1000-$A:B", "1000%$A:B", "HP:1000%64", "1000-64 ;note: x",
               "#END_CODE_TEXT"}),
         true,
         Lines{"1000-$A:B", "1000-$A:B", "1000-64", "1000-64"},
         {}},
        {"#PROCESS = game is no PROCESS key",
         File({"#EXSTAND_CODE_TEXT", "#PROCESS = game", "01-01", "#END_CODE_TEXT"}), false, Lines{"01-01"},
         {{"TargetProcessName", ""}}, kNoProcess},
        {"an empty process name is no name",
         File({"#EXSTAND_CODE_TEXT", "#PROCESS=\"\"", "01-01", "#END_CODE_TEXT"}), false, Lines{"01-01"},
         {{"TargetProcessName", ""}}, kNoProcess},
        {"header lines only", File({"#SFX_CODE_TEXT", "#対象ファイル=A.SAV", "#END_CODE_TEXT"}), false, std::nullopt,
         {}, kNoCode},
        {"a block that ends on its first line", File({"#SFX_CODE_TEXT", "#対象ファイル=A.SAV", "  #END_CODE_TEXT"}),
         false, Lines{}, {}, kNoCode},
        {"a save file without 対象ファイル", File({"#SFX_CODE_TEXT", "#PROCESS=game", "01-01", "#END_CODE_TEXT"}),
         false, Lines{"01-01"}, {}, kNoFile},
        {"a path that names no file", File({"#SFX_CODE_TEXT", "#対象ファイル=C:\\Game\\", "01-01", "#END_CODE_TEXT"}),
         false, Lines{"01-01"}, {}, kNoFile},
        {"WIN9X on Windows NT stops the walk",
         File({"#EXSTAND_CODE_TEXT", "#OS_TYPE=WIN9X", "#PROCESS=game", "01-01", "#END_CODE_TEXT"}), false,
         std::nullopt, {{"frmMemEdit", "not loaded"}}, k9xOnly},
        {"WIN2K with blanks on Windows NT", File({"#EXSTAND_CODE_TEXT", "#OS_TYPE= WIN2K ", "#PROCESS=game", "01-01",
                                                  "#END_CODE_TEXT"}),
         true, Lines{"01-01"}, {}},
    };
    // Each case is loaded with the fixture reset first.
    for (const auto& c : cases) Check(c);
}

// Japanese tags and names read the same from Shift-JIS and from UTF-8 files.
// "表" is 95 5C in Shift-JIS: its second byte is a "\" that must not split the path.
TEST_F(CodeFile, JapaneseInEitherEncoding) {
    // The path's second part contains the character whose Shift-JIS trail byte is 0x5C. The name
    // must still come out as the whole last part, not as a cut-off tail.
    const std::string codeText =
        File({"#SFX_CODE_TEXT", "#対象ファイル=C:\\ソフト\\表示.DAT", "0100-01", "#END_CODE_TEXT"});
    // The label before the colon is dropped here as in any tagged code line, leaving "0100-01".
    const std::string tagged = Tagged("FILE", {"#FILE:セーブ表.DAT", "#CODE_START:", "体力:0100-01", "#CODE_END:"});
    for (const auto& [text, name, data] : {std::tuple{codeText, "表示.DAT", "0100-01"},
                                           std::tuple{tagged, "セーブ表.DAT", "0100-01"}}) {
        std::string sjis;
        // Converts the UTF-8 text to the system's ANSI bytes. If that conversion fails, the test
        // stops rather than loading wrong bytes.
        ASSERT_TRUE(platform::Utf8ToAnsi(text, sjis));
        // The same text is loaded as converted bytes, as plain UTF-8 and as UTF-8 with a byte
        // order mark. All three must give the same data line and name.
        for (const std::string& bytes : {sjis, text, "\xEF\xBB\xBF" + text}) {
            Fresh();
            EXPECT_TRUE(Load(bytes));
            EXPECT_EQ(DataLines(), Lines{data});
            ExpectShown({{"TargetFileName", name}, {"lblSavFileName", name}});
        }
    }
}

// ----------------------------------------------------------- data-tag format

TEST_F(CodeFile, DataTagFiles) {
    // A DATA line "addr=value;" becomes "addr-value", and a range "a-b=value;" becomes
    // "a>b-value". Only the first "=" splits, so "$a=b" keeps its own "=". Without the closing ";"
    // the line yields an empty entry, and a FILE line without ";" leaves the name empty.
    const Case cases[] = {
        {"a file name and data lines", File({"#FILE:SAVE.DAT;", "#DATA:0100=FF;", "#DATA:0200-020F=00;"}), true,
         Lines{"0100-FF", "0200>020F-00"},
         {{"TargetFileName", "SAVE.DAT"}, {"lblSavFileName", "SAVE.DAT"}, {"frmMemEdit", "not loaded"}}},
        {"spaces go", File({"#FILE:SAVE.DAT;", "#DATA: 0100 = S 100 ;", "#DATA: 0200 - 0203 = 01 ;"}), true,
         Lines{"0100-S100", "0200>0203-01"}, {}},
        {"a value keeps its own - and =",
         File({"#FILE:SAVE.DAT;", "#DATA:0100=S-1;", "#DATA:0200-0203=L-5;", "#DATA:0300=$a=b;"}), true,
         Lines{"0100-S-1", "0200>0203-L-5", "0300-$a=b"}, {}},
        {"without its ; a DATA line is empty and still counts", File({"#FILE:SAVE.DAT;", "#DATA:0100=FF"}), true,
         Lines{""}, {}},
        {"a second FILE line replaces the name; tags in small letters",
         File({"#FILE:A.DAT;", "#file:B.DAT;", "#data:0100=01;"}), true, Lines{"0100-01"},
         {{"TargetFileName", "B.DAT"}, {"lblSavFileName", "B.DAT"}}},
        {"other lines are passed over", File({"#FILE:A.DAT;", "#COMMENT:x;", "plain text", "#DATA:0100=01;"}), true,
         Lines{"0100-01"}, {}},
        {"no DATA line", File({"#FILE:SAVE.DAT;", "#COMMENT:x;"}), false, Lines{}, {}, kNoCode},
        {"a FILE line without ;", File({"#FILE:SAVE.DAT", "#DATA:0100=01;"}), false, Lines{"0100-01"},
         {{"TargetFileName", ""}}, kNoFile},
    };
    for (const auto& c : cases) Check(c);
}

// -------------------------------------------------------------- title format

TEST_F(CodeFile, TitleFiles) {
    // The window state when the file does not set the path: an empty box that the user may fill.
    const Shown open{{"txtSavFilePath", ""}, {"txtSavFilePath.Enabled", "yes"}, {"cmdCodeSearch.Enabled", "yes"}};
    // When a macro resolves, TargetFileName holds the full path and the label only its last part,
    // with both controls disabled.
    auto fixed = [](const std::string& path, const std::string& name) {
        return Shown{{"txtSavFilePath", path},        {"txtSavFilePath.Enabled", "no"},
                     {"cmdCodeSearch.Enabled", "no"}, {"lblSavFileName", name},
                     {"TargetFileName", path}};
    };
    // From the cases, <ProgDir> becomes "C:\Program Files\", <WinDir> becomes "C:\WINDOWS" and
    // <MainDir> becomes "C:\". Only the first kind found is replaced. "<windir>" in small letters
    // is left as written, but the box is still locked. Tags match in any letter case, and CODE
    // values are kept as written, leading blank included.
    const Case cases[] = {
        {"<ProgDir>", File({"TITLE:Game", "FILENAME:<ProgDir>Game\\SAVE.DAT", "CODE:0100-FF"}), true, Lines{"0100-FF"},
         fixed("C:\\Program Files\\Game\\SAVE.DAT", "SAVE.DAT")},
        {"<WinDir>", File({"TITLE:Game", "FILENAME:<WinDir>\\game.ini", "CODE:0100-FF"}), true, std::nullopt,
         fixed("C:\\WINDOWS\\game.ini", "game.ini")},
        {"<MainDir>", File({"TITLE:Game", "FILENAME:<MainDir>Game\\save.dat", "CODE:0100-FF"}), true, std::nullopt,
         fixed("C:\\Game\\save.dat", "save.dat")},
        {"only the first macro's kind is replaced", File({"TITLE:x", "FILENAME:<WinDir>\\<MainDir>a.ini", "CODE:01-01"}),
         true, std::nullopt, fixed("C:\\WINDOWS\\<MainDir>a.ini", "<MainDir>a.ini")},
        {"a macro in small letters stays as written", File({"TITLE:x", "FILENAME:<windir>\\game.ini", "CODE:01-01"}),
         true, std::nullopt, fixed("<windir>\\game.ini", "game.ini")},
        {"no macro: the box stays open", File({"TITLE:x", "FILENAME:SAVE.DAT", "CODE:01-01"}), true, std::nullopt,
         [&] {
             // Starts from the open state and adds the label, which still shows the file name.
             Shown s = open;
             s["lblSavFileName"] = "SAVE.DAT";
             return s;
         }()},
        {"CODE lines as written, blanks and colons included",
         File({"title:Game", "filename:C:\\Game\\SAVE.DAT", "code: 0100-FF", "Code:1000-$A:B", "NOTE:x", "plain"}),
         true, Lines{" 0100-FF", "1000-$A:B"}, {{"TargetFileName", "C:\\Game\\SAVE.DAT"}, {"lblSavFileName", "SAVE.DAT"}}},
        {"no CODE line", File({"TITLE:x", "FILENAME:SAVE.DAT"}), false, Lines{}, {}, kNoCode},
        {"no FILENAME line", File({"TITLE:x", "CODE:01-01"}), false, Lines{"01-01"}, {{"frmFileEdit", "not loaded"}},
         kNoFile},
        {"an empty FILENAME", File({"TITLE:x", "FILENAME:", "CODE:01-01"}), false, Lines{"01-01"}, {}, kNoFile},
    };
    // Each case is loaded with the fixture reset first.
    for (const auto& c : cases) Check(c);
}

// A path that a code file fixes below a folder stays in that folder: the user
// names no file of their own there, so a path that climbs out is refused at
// load, before anything is touched.
TEST_F(CodeFile, FixedPathsStayInTheirFolder) {
    constexpr const char* kOutside = "コードファイルが指定するフォルダの外を指しています";
    const std::string key = "SOFTWARE\\Vendor\\Game";
    // Builds an install-folder file whose SAVE_DIR and FILE values are joined below the folder
    // read from the registry.
    auto install = [&](const std::string& saveDir, const std::string& name) {
        return Tagged("FILE", {"#REGKEY_INSTALL_PATH:HKEY_LOCAL_MACHINE\\" + key, "#REGDATA_INSTALL_PATH:Path",
                               "#SAVE_DIR:" + saveDir, "#FILE:" + name, "#CODE_START:", "01-01", "#CODE_END:"});
    };
    // Builds a title-format file whose FILENAME may carry a macro.
    auto title = [](const std::string& name) { return File({"TITLE:x", "FILENAME:" + name, "CODE:01-01"}); };
    // A ".." part, a drive letter or a UNC name is refused, both after the install folder and
    // after a macro, as is a second <WinDir>. "Save..old" and "DATA..SAV" pass, since only a whole
    // ".." part counts as climbing.
    const struct {
        const char* name;
        std::string file;
        bool accepted;
    } cases[] = {
        {"a folder below the install folder", install("Save\\Slot1", "DATA01.SAV"), true},
        {"a .. in SAVE_DIR", install("..\\..\\Users", "DATA01.SAV"), false},
        {"a .. at the end of SAVE_DIR", install("Save\\..", "DATA01.SAV"), false},
        {"a .. in the file name", install("Save", "..\\DATA01.SAV"), false},
        {"a drive letter in SAVE_DIR", install("D:\\Other", "DATA01.SAV"), false},
        {"a UNC name in SAVE_DIR", install("\\\\server\\share", "DATA01.SAV"), false},
        {"dots in a name are no climb", install("Save..old", "DATA..SAV"), true},
        {"<WinDir> and a name in it", title("<WinDir>\\game.ini"), true},
        {"<WinDir> climbing out", title("<WinDir>..\\victim\\secret.txt"), false},
        {"<WinDir> climbing with /", title("<WinDir>/../victim"), false},
        {"<WinDir> then a drive", title("<WinDir>C:\\secret.txt"), false},
        {"<WinDir> twice", title("<WinDir>\\<WinDir>.ini"), false},
        {"<ProgDir> then a UNC name", title("<ProgDir>\\\\server\\share\\a"), false},
        {"a folder before the macro", title("D:\\x<MainDir>a.ini"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // The keys are cleared and the install value is set again, so every install case resolves
        // against "C:\Game".
        registry.keys.clear();
        registry.PutText(platform::RegistryRoot::LocalMachine, key, "Path", "C:\\Game");
        EXPECT_EQ(Load(c.file), c.accepted);
        // An accepted file must show no message at all.
        if (c.accepted) {
            EXPECT_TRUE(toolkit.dialogs.messages.empty());
            continue;
        }
        // A refused file shows exactly one message, with the outside-folder text and the shared
        // error title.
        ASSERT_EQ(toolkit.dialogs.messages.size(), 1u);
        EXPECT_EQ(toolkit.dialogs.messages[0].text, kOutside);
        EXPECT_EQ(toolkit.dialogs.messages[0].title, "コードファイルエラー");
    }
}

// Without a Windows folder (Linux without a Wine prefix) a folder macro names
// nothing, and the file is refused instead of resolving against the current folder.
TEST_F(CodeFile, AFolderMacroWithoutAWindowsFolderIsRefused) {
    // With the Windows folder empty, a macro resolves to nothing. The load must be refused with a
    // message rather than produce a path relative to the current folder.
    system.windowsDirectory.clear();
    EXPECT_FALSE(Load(File({"TITLE:x", "FILENAME:<WinDir>/some/absolute/path", "CODE:01-01"})));
    ASSERT_EQ(toolkit.dialogs.messages.size(), 1u);
    EXPECT_EQ(toolkit.dialogs.messages[0].text, "Windows のフォルダが見つかりません");
    // A Wine prefix's folder: the macros are folders of this system.
    Fresh();
    // The Program Files folder is derived from the Windows folder's parent. Here <ProgDir> becomes
    // ".../drive_c/Program Files\", and the rest of FILENAME follows unchanged, backslashes
    // included.
    system.windowsDirectory = "/home/user/.wine/drive_c/windows";
    EXPECT_TRUE(Load(File({"TITLE:x", "FILENAME:<ProgDir>Game\\SAVE.DAT", "CODE:01-01"})));
    EXPECT_EQ(file.CodeHeader.TargetFileName, "/home/user/.wine/drive_c/Program Files\\Game\\SAVE.DAT");
}

// ------------------------------------------------------------- bad input

TEST_F(CodeFile, BadInputStopsTheLoadWithItsErrorNumber) {
    // Wraps one header line into an otherwise valid process file. Only that line can cause the
    // error.
    auto process = [](const std::string& line) {
        return Tagged("PROCESS", {"#PROCESS:G.EXE", line, "#CODE_START:", "01-01", "#CODE_END:"});
    };
    // Malformed input throws an error number instead of being refused. The 129-line case counts 6
    // tagged lines plus 123 padding lines.
    const std::tuple<const char*, std::string, int> cases[] = {
        {"a tagged header line with : before #", Tagged("FILE", {"#FILE:A.SAV", "x:#FILE:B.SAV"}), 5},
        {"a tagged code section without its end", Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "0100-01"}), 9},
        {"a tagged end line in small letters", Tagged("FILE", {"#CODE_START:", "01-01", "#code_end:"}), 9},
        {"an end line with a blank behind its TAB", Tagged("FILE", {"#CODE_START:", "01-01", "\t #CODE_END:"}), 9},
        {"SLEEP_TIME beyond 16 bits", process("#SLEEP_TIME:99999"), 6},
        {"SLEEP_TIME rounded beyond 16 bits", process("#SLEEP_TIME:32767.5"), 6},
        {"SLEEP_TIME below 16 bits", process("#SLEEP_TIME:-32769"), 6},
        {"SLEEP_TIME in hexadecimal beyond 16 bits", process("#SLEEP_TIME:&H8000"), 6},
        {"a negative REFRESH_RATE, which the timer refuses", process("#REFRESH_RATE:-1"), 5},
        {"REFRESH_RATE beyond 32 bits of milliseconds", process("#REFRESH_RATE:2147484"), 6},
        {"REFRESH_RATE beyond 64 bits", process("#REFRESH_RATE:99999999999999999999999"), 6},
        {"REFRESH_RATE in hexadecimal beyond 64 bits", process("#REFRESH_RATE:&HFFFFFFFFFFFFFFFFFF"), 6},
        {"a code-text block without its end", File({"#EXSTAND_CODE_TEXT", "#PROCESS=g", "01-01"}), 9},
        {"a negative TIMER", File({"#EXSTAND_CODE_TEXT", "#TIMER=-1", "01-01", "#END_CODE_TEXT"}), 5},
        {"TIMER beyond 32 bits", File({"#EXSTAND_CODE_TEXT", "#TIMER=21474837", "01-01", "#END_CODE_TEXT"}), 6},
        {"a data-tag line with : before #", File({"#FILE:A.DAT;", "x:#DATA:0100=01;"}), 5},
        {"a FILENAME with > before <", File({"TITLE:x", "FILENAME:a>b<c", "CODE:01-01"}), 5},
        {"129 significant lines",
         Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "01-01", "#CODE_END:"}) +
             Repeat(123, [](int) { return "#TIME_STAMP:x"; }),
         9},
    };
    for (const auto& [name, file, error] : cases) {
        // Each case starts from an empty file and no messages.
        Fresh();
        EXPECT_EQ(LoadError(file), error) << name;
        // A thrown error shows no message at this level. The open-action test below shows how the
        // main window reports it.
        EXPECT_TRUE(toolkit.dialogs.messages.empty()) << name;
    }
}

// 6 lines from the tagged file plus 122 padding lines make exactly 128.
TEST_F(CodeFile, TableBoundsOfEveryFormat) {
    // Exactly 128 significant lines are read; the 129th is refused above.
    EXPECT_TRUE(Load(Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "01-01", "#CODE_END:"}) +
                     Repeat(122, [](int) { return "#TIME_STAMP:x"; })));

    // make(n) builds a file with n data lines in the given format. The same limit applies to every
    // format.
    const std::pair<const char*, std::function<std::string(int)>> formats[] = {
        {"tagged",
         [](int n) {
             return Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:"}) + Repeat(n, [](int i) { return Hex4(i) + "-01"; }) +
                    "#CODE_END:\r\n";
         }},
        {"tagged, two sections",
         [](int n) {
             // The first section holds one line and the second holds n-1. The limit therefore
             // counts data across sections, not per section.
             return Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "FFFF-01", "#CODE_END:", "#CODE_START:"}) +
                    Repeat(n - 1, [](int i) { return Hex4(i) + "-01"; }) + "#CODE_END:\r\n";
         }},
        {"code text",
         [](int n) {
             return File({"#SFX_CODE_TEXT", "#対象ファイル=A.SAV"}) + Repeat(n, [](int i) { return Hex4(i) + "%01"; }) +
                    "#END_CODE_TEXT\r\n";
         }},
        {"data tag",
         [](int n) { return File({"#FILE:A.SAV;"}) + Repeat(n, [](int i) { return "#DATA:" + Hex4(i) + "=01;"; }); }},
        {"title",
         [](int n) { return File({"TITLE:x", "FILENAME:A.SAV"}) + Repeat(n, [](int i) { return "CODE:" + Hex4(i) + "-01"; }); }},
    };
    for (const auto& [name, make] : formats) {
        SCOPED_TRACE(name);
        Fresh();
        // 100 data lines fill the table, with the end mark in slot 100 right after them.
        EXPECT_TRUE(Load(make(100)));
        EXPECT_EQ(DataLines().size(), 100u);
        EXPECT_EQ(file.DataLineTable[100], "EOF");
        Fresh();
        // One data line more than the table holds throws error 9.
        EXPECT_EQ(LoadError(make(101)), 9);
    }
}

// ---------------------------------------------------- through the main window

TEST(CodeFileOpen, TheOpenActionShowsTheWindowOrTheMessage) {
    test::TempDir dir;
    // Runs the whole application without a display, rooted in the temporary folder.
    test::HeadlessApp app(dir.Path());
    ASSERT_TRUE(app.Start());
    const std::string path = dir.File("code.txt");
    auto& msgs = app.Dialogs().messages;

    // This file lacks #CODE_END:, so the load throws error 9. The open action turns that into the
    // unknown-error message carrying the number, and the main window stays shown.
    test::WriteBytes(path, Tagged("FILE", {"#FILE:A.SAV", "#CODE_START:", "01-01"}));
    app.OpenCodeFile(path);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].text, "不明なエラーが発生しました\r\nエラー番号 9");
    EXPECT_EQ(msgs[0].title, "不明なエラー");
    EXPECT_TRUE(app.Main().Form().Visible());

    // A title file with no CODE line is refused with kNoCode as the second message, and the main
    // window stays shown.
    test::WriteBytes(path, File({"TITLE:x", "FILENAME:A.SAV"}));
    app.OpenCodeFile(path);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].text, kNoCode);
    EXPECT_TRUE(app.Main().Form().Visible());

    // The indented end line closes the block, so "  0100-01" counts as data and the file is
    // accepted.
    test::WriteBytes(path, File({"#SFX_CODE_TEXT", "#対象ファイル=DATA01.SAV", "  0100-01", "  #END_CODE_TEXT"}));
    app.OpenCodeFile(path);
    // No new message appears. The main window is hidden and the save-file window shown, with the
    // name from #対象ファイル as its label.
    EXPECT_EQ(msgs.size(), 2u);
    EXPECT_FALSE(app.Main().Form().Visible());
    auto& fileEdit = app.program->Window<frmFileEdit>();
    EXPECT_TRUE(fileEdit.Form().Visible());
    EXPECT_EQ(fileEdit.lblSavFileName->Caption(), "DATA01.SAV");
}

}  // namespace
}  // namespace keldo
