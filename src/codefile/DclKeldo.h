// Code files: reading a code file into its line table, recognising its format,
// and the four interpreters that fill the code header, the data-line table and
// what the rewrite window shows. A loaded code file is a value (CodeFile); the
// program keeps the one the user opened last.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldo::ui {
class Dialogs;
class Form;
}  // namespace keldo::ui
namespace keldo::platform {
class Files;
class Registry;
class System;
}  // namespace keldo::platform

namespace keldo::DclKeldo {

constexpr int kCodeLineSlots = 129;  // slots 0..128: 128 lines and the sentinel
constexpr int kDataLineSlots = 101;  // slots 0..100: 100 data lines and the sentinel
constexpr const char* kSentinel = "EOF";

enum TargetKind : int { kTargetFile = 1, kTargetProcess = 2, kTargetRegistry = 3 };

// The significant lines of a code file, the sentinel after the last.
using CodeLines = std::array<std::string, kCodeLineSlots>;
// The data lines, the sentinel after the last.
using DataLines = std::array<std::string, kDataLineSlots>;

struct CodeHeaderValues {
    std::string TargetFileName;
    std::string TargetProcessName;
    std::string TargetRegistryKey;
    std::int16_t SleepTime = 0;
    std::string ChecksumAddress;
    std::string TimeStamp;
    // The "#CHECKSUM:" lines' values in the order written, each one read and
    // found well formed at load.
    std::vector<std::string> Checksums;
};

// What the interpreters put into the rewrite windows. A window an interpreter
// touched has its values here; the program makes the window (running its load
// step) and puts them into its controls when it shows it.
struct FileWindowValues {
    std::string savFileName;  // lblSavFileName
    std::string savFilePath;  // txtSavFilePath
    // The code file fixes where the save file lies: the path box and the
    // browse button are disabled.
    bool pathFixed = false;
};
struct MemoryWindowValues {
    std::string processName;     // lblProcessName
    long long timerInterval = 0;  // Timer1, milliseconds
};
struct RegistryWindowValues {
    std::string registryKey;  // lblRegistryKey
};
struct RewriteWindowValues {
    std::optional<FileWindowValues> file;
    std::optional<MemoryWindowValues> memory;
    std::optional<RegistryWindowValues> registry;
    FileWindowValues& File() { return file ? *file : file.emplace(); }
    MemoryWindowValues& Memory() { return memory ? *memory : memory.emplace(); }
    RegistryWindowValues& Registry() { return registry ? *registry : registry.emplace(); }
};

// Which interpreter a line table asks for.
enum class Format { None, Tagged, CodeText, DataTag, Title };
struct Recognition {
    Format format = Format::None;
    int kind = 0;  // TargetKind; 0 when the format is not recognised
};

// One code file as the interpreter left it.
struct CodeFile {
    Recognition recognised;
    CodeHeaderValues CodeHeader;
    DataLines DataLineTable;
    std::int16_t DataLinePos = 0;  // the next slot to fill while the interpreter runs
    RewriteWindowValues windows;

    // The data lines from slot 0 up to the sentinel; without one, up to the
    // last slot that holds something.
    std::vector<std::string> DataLinesToEnd() const;
};

// "WINDOWS3.1", "WINDOWS_9X", "WINDOWS_NT/2000" or "OtherOS".
std::string HostOsNameFor(int platformId);

// What the loader and the interpreters need from their surroundings.
struct LoadContext {
    ui::Dialogs& dialogs;
    // The window the user opened the file from: it owns every box the loader
    // and the interpreters show, so the keyboard comes back to it afterwards.
    ui::Form* owner;
    platform::Registry& registry;  // the install folder of a save file
    platform::System& system;      // the Windows folder of the folder macros
    std::string HostOsName;        // the family of Windows the file is checked for
};

// True when a raw code-file line takes part (not empty, not a comment line).
bool IsSignificantLine(std::string_view line);

// Decodes a code file's bytes: UTF-8 when it has a UTF-8 BOM or is valid UTF-8
// with non-ASCII characters, CP932 otherwise. The result is always valid UTF-8.
std::string DecodeCodeFile(std::string_view bytes);
// Hands each significant line of decoded text to take, in order; lines end at
// CR LF, a lone CR or a lone LF.
void ForEachSignificantLine(std::string_view text, const std::function<void(std::string_view)>& take);

// A significant line of a file read as Shift-JIS that holds bytes that are
// not Shift-JIS (each became U+FFFD): its number in the file, from 1, and its text.
struct LineWithBadBytes {
    std::size_t number = 0;
    std::string text;
};

// The file's significant lines with the sentinel after them. Throws KeldoError
// 53/75 for a file that cannot be read, 7 for one far larger than a code file,
// 9 beyond 128 lines. badBytes, when given, gets the lines read as Shift-JIS
// that are not.
CodeLines CodeFileRead(platform::Files& files, const std::string& path,
                       std::vector<LineWithBadBytes>* badBytes = nullptr);

Recognition Recognise(const CodeLines& lines);

// The interpreters: each fills file from the line table. True when the file is
// accepted; a refusal has shown its message. Run-time errors travel to the
// caller as KeldoError, leaving in file what was set before.
bool TaggedFormatLoad(LoadContext& ctx, const CodeLines& lines, CodeFile& file, int kind);
bool CodeTextFormatLoad(LoadContext& ctx, const CodeLines& lines, CodeFile& file, int kind);
bool DataTagFormatLoad(LoadContext& ctx, const CodeLines& lines, CodeFile& file);
bool TitleFormatLoad(LoadContext& ctx, const CodeLines& lines, CodeFile& file);

// Cleans one line of a tagged file's code section into a data line: a leading
// label ("HP:") goes, or else a trailing ";" comment; then the spaces at both
// ends and every TAB. A ":" is a label mark only when the line has no "#" and
// no "-" stands before it, so a value holding a colon ("Path-C:\Games") stays whole.
std::string DataLineNormalize(std::string_view line);

// Runs the interpreter that the recognition chose. Returns false (and shows
// "コードファイルではありません") when no format was recognised. A text going
// out that holds no Shift-JIS form refuses the file; when it came from bytes
// that are not Shift-JIS (badBytes, as CodeFileRead found them), the message
// names their line.
bool Interpret(LoadContext& ctx, const CodeLines& lines, CodeFile& file,
               const std::vector<LineWithBadBytes>& badBytes = {});

// The whole open action after the dialog: reads the file, recognises it and
// interprets it, showing every message the loader and the interpreter show
// (a run-time error too). The file holds whatever was set before a refusal or
// an error.
struct Loaded {
    CodeLines CodeLineTable;
    std::vector<LineWithBadBytes> badBytes;
    CodeFile file;
    bool accepted = false;
};
Loaded CodeFileLoad(LoadContext& ctx, platform::Files& files, const std::string& path);

}  // namespace keldo::DclKeldo
