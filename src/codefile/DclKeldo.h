// Code files: the shared tables, the code header, reading a code file into the
// line table and the four interpreters that fill the header and the data lines.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keldo::ui {
class Dialogs;
class Form;
}

namespace keldo::DclKeldo {

constexpr int kCodeLineSlots = 129;  // slots 0..128: 128 lines and the sentinel
constexpr int kDataLineSlots = 101;  // slots 0..100: 100 data lines and the sentinel
constexpr const char* kSentinel = "EOF";

enum TargetKind : int { kTargetFile = 1, kTargetProcess = 2, kTargetRegistry = 3 };

// Program-wide state; lives for the whole run.
extern std::array<std::string, kCodeLineSlots> CodeLineTable;
extern std::int32_t CodeLinePos;
extern std::array<std::string, kDataLineSlots> DataLineTable;
extern std::int16_t DataLinePos;

struct CodeHeaderValues {
    std::string TargetFileName;
    std::string TargetProcessName;
    std::string TargetRegistryKey;
    std::int16_t SleepTime = 0;
    std::string ChecksumAddress;
    std::string TimeStamp;
};
extern CodeHeaderValues CodeHeader;

// "WINDOWS3.1", "WINDOWS_9X", "WINDOWS_NT/2000" or "OtherOS".
extern std::string HostOsName;
std::string HostOsNameFor(int platformId);

// The controls of the rewrite windows that the interpreters write. The program
// implements it by creating each window (running its load step) on first touch.
class RewriteWindows {
public:
    virtual ~RewriteWindows() = default;
    // frmFileEdit
    virtual void SetSavFileName(const std::string& caption) = 0;
    virtual void SetSavFilePath(const std::string& text) = 0;
    virtual void SetSavFilePathEnabled(bool enabled) = 0;
    virtual void SetCodeSearchEnabled(bool enabled) = 0;
    // frmMemEdit; throws KeldoError when the timer does not take the interval
    virtual void SetTimerInterval(long long milliseconds) = 0;
    virtual void SetProcessName(const std::string& caption) = 0;
    // frmRegEdit
    virtual void SetRegistryKey(const std::string& caption) = 0;
};

// What the interpreters need from their surroundings.
struct LoadContext {
    RewriteWindows& windows;
    ui::Dialogs& dialogs;
    // The window the user opened the file from: it owns every box the loader
    // and the interpreters show, so the keyboard comes back to it afterwards.
    ui::Form* owner = nullptr;
};

// The empty table: every slot empty, CodeLinePos 0.
void CodeLineTableClear();
void DataLineTableClear();
// The data lines from slot 0 up to the end mark.
std::vector<std::string> DataLinesOfTable();

// True when a raw code-file line takes part (not empty, not a comment line).
bool IsSignificantLine(std::string_view line);

// Decodes a code file's bytes: UTF-8 when it has a UTF-8 BOM or is valid UTF-8
// with non-ASCII characters, CP932 otherwise. The result is always valid UTF-8.
std::string DecodeCodeFile(std::string_view bytes);
// Hands each significant line of decoded text to take, in order; lines end at
// CR LF, a lone CR or a lone LF.
void ForEachSignificantLine(std::string_view text, const std::function<void(std::string_view)>& take);

// Reads the file's significant lines into CodeLineTable with the sentinel after
// them. Throws KeldoError 53/75 for a file that cannot be read, 9 beyond 128 lines.
void CodeFileRead(const std::string& path);

// Which interpreter a loaded table asks for.
enum class Format { None, Tagged, CodeText, DataTag, Title };
struct Recognition {
    Format format = Format::None;
    int kind = 0;  // TargetKind; 0 when the format is not recognised
};
Recognition Recognise();

// The interpreters. True when the file is accepted; a refusal has shown its message.
// Run-time errors travel to the caller as KeldoError.
bool TaggedFormatLoad(LoadContext& ctx, int kind);
bool CodeTextFormatLoad(LoadContext& ctx, int kind);
bool DataTagFormatLoad(LoadContext& ctx);
bool TitleFormatLoad(LoadContext& ctx);

// Cleans one line of a tagged file's code section into a data line: a leading
// label ("HP:") goes, or else a trailing ";" comment; then the spaces at both
// ends and every TAB. A ":" is a label mark only when the line has no "#" and
// no "-" stands before it, so a value holding a colon ("Path-C:\Games") stays whole.
std::string DataLineNormalize(std::string_view line);

// Runs the interpreter that the recognition chose. Returns false (and shows
// "コードファイルではありません") when no format was recognised.
bool Interpret(LoadContext& ctx, const Recognition& r);

}  // namespace keldo::DclKeldo
