/*
 * Carries out the write command by driving the authoring window with no screen instead of writing
 * the file itself. It reads the arguments as option/value pairs and refuses any option whose field
 * the chosen kind's window lacks. It then reads the code text and normalises its line ends. Next
 * it opens the authoring window through the main window's edit menu, fills its fields and raises
 * its save. The output path must be queued as the dialog answer before Save runs, and the fields
 * must be filled after the menu click has made the window.
 */
#include "app/CliWrite.h"

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/CliOs.h"
#include "app/Program.h"
#include "authoring/CodeFileWriter.h"
#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "ui/headless/Headless.h"

namespace keldo {

const char* const kWriteUsage =
    "usage: keldo write --kind file|process|registry --name NAME --code FILE|- -o OUT\n"
    "                   [--refresh-rate N] [--sleep-time N] [--os common|win9x|win2000]\n"
    "                   [--install-key K --install-value V --save-dir D] [--checksum C]\n"
    "                   [--time-stamp T]\n"
    "  Writes a tagged code file as the authoring window does, with the same checks.\n"
    "  --code FILE|-   the code text (CP932 or UTF-8); its lines end in CR LF in OUT\n"
    "  rates and --os: process codes only; install folder, checksum, time stamp:\n"
    "  save-file codes only\n"
    "  --checksum C    ADDR-BYTES (an additive sum, e.g. 1FF0-1) or a checksum line\n"
    "                  'KIND [ORDER] FIELD [RANGE]' (e.g. 'CRC-32 LE 1FC 0>1FB');\n"
    "                  several separated by ';', worked out in that order\n"
    "exit status: 0 written, 1 a field refused or the file not written, 2 usage error\n";

namespace {

// One option's place in the authoring window: the field it fills and the kind that owns it.
struct Option {
    int field;                   // txtFields index; -1 for --os
    std::int16_t kind;           // the only kind whose window shows the field; -1: every kind
};

const std::map<std::string, Option>& Options() {
    using CodeFileWriter::kProcess;
    using CodeFileWriter::kSaveFile;
    // Built once, on first call. Only names found here ever enter `given`, so the later at()
    // lookups always succeed.
    static const std::map<std::string, Option> options = {
        {"--name", {1, -1}},           {"--code", {2, -1}},
        {"--refresh-rate", {3, kProcess}}, {"--sleep-time", {4, kProcess}},
        {"--install-key", {5, kSaveFile}}, {"--install-value", {6, kSaveFile}},
        {"--save-dir", {7, kSaveFile}},    {"--checksum", {8, kSaveFile}},
        {"--time-stamp", {9, kSaveFile}},  {"--os", {-1, kProcess}},
    };
    return options;
}

std::optional<std::int16_t> KindOf(const std::string& word) {
    if (word == "file") return CodeFileWriter::kSaveFile;
    if (word == "process") return CodeFileWriter::kProcess;
    if (word == "registry") return CodeFileWriter::kRegistry;
    return std::nullopt;
}

// The number indexes optOsType, so the order common, win9x, win2000 must match the window's radio
// buttons.
std::optional<int> OsOptionOf(const std::string& word) {
    if (word == "common") return 0;
    if (word == "win9x") return 1;
    if (word == "win2000") return 2;
    return std::nullopt;
}

// The code text as a user would have typed it into the box: lines separated
// by CR LF, and no line end after the last line of the file.
std::string CodeText(const std::string& bytes) {
    // Each CR, LF or CR LF pair becomes one CR LF. For example, "a\nb\n" becomes "a\r\nb\r\n"
    // here, and "a\r\nb" after the trim below.
    const std::string text = DclKeldo::DecodeCodeFile(bytes);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    // Only one final line end is dropped: "a\n\n" gives "a\r\n".
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
}

// Always returns 2, the usage exit status, so callers can return it directly.
int Usage(std::ostream& err, const std::string& why) {
    if (!why.empty()) err << "keldo: " << why << "\n";
    err << kWriteUsage;
    return 2;
}

}  // namespace

int WriteCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& err,
                 const std::string& winePrefix) {
    std::optional<std::int16_t> kind;
    std::string out;
    std::map<std::string, std::string> given;
    // Arguments after "write" are taken two at a time, so an option left without a value is
    // refused. A repeated option keeps its last value.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return Usage(err, "'" + a + "' without a value");
        const std::string& value = args[++i];
        if (a == "--kind") {
            kind = KindOf(value);
            if (!kind) return Usage(err, "unknown kind '" + value + "'");
        } else if (a == "-o") {
            out = value;
        } else if (Options().count(a)) {
            given[a] = value;
        } else {
            return Usage(err, "unknown option '" + a + "'");
        }
    }
    if (!kind || out.empty()) return Usage(err, "--kind and -o are required");
    // An option whose kind is -1 fits every kind; any other must equal the chosen kind.
    for (const auto& [name, value] : given) {
        const Option& o = Options().at(name);
        if (o.kind >= 0 && o.kind != *kind) return Usage(err, name + " has no field for this kind");
    }
    std::optional<int> osOption;
    if (given.count("--os")) {
        osOption = OsOptionOf(given["--os"]);
        if (!osOption) return Usage(err, "unknown system '" + given["--os"] + "'");
    }
    CliServices cli(winePrefix);
    const platform::Services services = cli.Get();
    std::string code;
    // Without --code the code field is never set, so it stays as the window made it.
    if (given.count("--code")) {
        const std::string& from = given["--code"];
        try {
            std::string bytes;
            if (from == "-") {
                std::ostringstream all;
                all << in.rdbuf();
                bytes = all.str();
            } else {
                // The file read passes a limit of 1 << 20 bytes.
                bytes = services.files.ReadFileBytes(from, 1 << 20);
            }
            code = CodeText(bytes);
        } catch (const KeldoError& e) {
            err << "keldo: cannot read the code text '" << from << "' (error " << e.Number() << ")\n";
            return 1;
        }
    }

    // The authoring window, opened from the main window's menu and filled in.
    ui::headless::HeadlessToolkit toolkit;
    Program program(toolkit, services);
    program.CreateMainWindow();
    program.Keldo().Form().Show();
    // The menu handler with the chosen kind makes the authoring window, so Window<frmCodeEdit>()
    // below finds it already loaded.
    toolkit.Raise([&] { program.Keldo().mnuCodeEdit_Click(*kind); });
    frmCodeEdit& window = program.Window<frmCodeEdit>();
    for (const auto& [name, value] : given) {
        const Option& o = Options().at(name);
        // Field 2 gets the decoded code text, not the path or "-" given on the command line.
        if (o.field >= 0) window.Fields(o.field).SetText(o.field == 2 ? code : value);
    }
    if (osOption) window.optOsType[static_cast<std::size_t>(*osOption)]->SetValue(true);
    // The save dialog is answered with OUT.
    toolkit.dialogs.fileAnswers.push_back(out);
    // Starts as Failed, so the exit status is 1 unless the raised Save actually assigns Saved.
    frmCodeEdit::SaveResult result = frmCodeEdit::SaveResult::Failed;
    toolkit.Raise([&] { result = window.Save(); });

    // The boxes besides the completion say why nothing was written.
    for (const auto& m : toolkit.dialogs.messages)
        if (m.icon != ui::Icon::Information) err << m.title << ": " << m.text << "\n";
    // Information boxes are left out of err; every other box's title and text is printed there.
    return result == frmCodeEdit::SaveResult::Saved ? 0 : 1;
}

}  // namespace keldo
