/*
 * Dispatches one command line: CliMain looks at the first one or two arguments and hands help,
 * version, show, apply and write to their handlers, and anything else ends in the whole usage on
 * stderr with status 2. The usage texts are constants; PrintUsage joins them for the whole usage
 * and UsageOf picks one for a command's help. ShowCommand parses its own flags, builds the
 * platform services for the given Wine prefix, loads the code file for the chosen Windows family
 * and prints it as text or as JSON.
 */
#include "app/Cli.h"

#include <iostream>
#include <ostream>

#include "app/CliApply.h"
#include "app/CliOs.h"
#include "app/CliShow.h"
#include "app/CliWrite.h"
#include "codefile/DclKeldo.h"
#include "platform/Services.h"
#include "resources/Version.h"

namespace keldo {
namespace {

// Also printed alone on stderr for every usage error of show, so its last line tells the caller
// what each status means.
constexpr const char* kShowUsage =
    "usage: keldo show CODEFILE [--json] [--host-os NAME]\n"
    "  Reads the code file as the program does and prints what the user would see.\n"
    "  --json          one JSON object instead of the short text form\n"
    "  --host-os NAME  check the file for another system: WINDOWS3.1, WINDOWS_9X,\n"
    "                  WINDOWS_NT/2000 or OtherOS (default: this system; on Linux\n"
    "                  WINDOWS_NT/2000, as Wine reports)\n"
    "exit status: 0 accepted, 1 refused or an error was shown, 2 usage error\n";

constexpr const char* kApplyUsage =
    "usage: keldo apply CODEFILE [--save PATH] [--backup] [--host-os NAME] [--passes N] [--pid N] [--dry-run] [--json]\n"
    "  Loads the file as show does, then runs its rewrite window's run and prints\n"
    "  every message box it showed (with --json: the show object and \"run_messages\").\n"
    "  --save PATH     the save file to patch (the path box of the save-file window)\n"
    "  --backup        keep a backup while patching (the main window's backup option)\n"
    "  --passes N      a repeating memory run stops after N passes (default: when a\n"
    "                  write fails or on Ctrl-C)\n"
    "  --pid N         of the processes with the game's name, write process N only\n"
    "                  (default: the first that lets us write; stderr says which\n"
    "                  when several have the name)\n"
    "  --dry-run       write nothing; print each range with the bytes there now and\n"
    "                  the bytes to be written, and how each address was found\n"
    "                  (registry: each value's kind and data)\n"
    "exit status: 0 the run completed, 1 it did not or the file was refused, 2 usage error\n";

constexpr const char* kHelpUsage =
    "usage: keldo help [COMMAND] | keldo --help | keldo --version\n"
    "On Linux, before or after the command: the Wine prefix the game runs in\n"
    "  --prefix PATH   that prefix (default: WINEPREFIX, then ~/.wine)\n"
    "  --steam-app ID  the prefix Proton made for the Steam game with that app id\n"
    "                  (<library>/steamapps/compatdata/ID/pfx, in any Steam library)\n"
    "A registry code file writes the prefix's user.reg/system.reg, and only while\n"
    "no program of the prefix runs (its wineserver); else close the game, or run\n"
    "keldo-cli.exe in the prefix.\n";

// The whole usage: what a usage error without a command prints on stderr,
// and what asking for help prints on stdout.
void PrintUsage(std::ostream& to) { to << kShowUsage << "\n" << kApplyUsage << "\n" << kWriteUsage << kHelpUsage; }

// One command's usage, or nullptr for a word that names none.
const char* UsageOf(const std::string& command) {
    if (command == "show") return kShowUsage;
    if (command == "apply") return kApplyUsage;
    if (command == "write") return kWriteUsage;
    if (command == "help") return kHelpUsage;
    return nullptr;
}

// Only these two exact spellings count; any other word that starts with "--" is left to the
// command's own parsing.
bool AsksForHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// keldo help [COMMAND], keldo --help, keldo -h, keldo COMMAND --help: the
// usage asked for goes to stdout and is no error.
int HelpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // args[0] is "help" itself, so a size of 1 is a bare "help": the whole usage goes to stdout
    // with status 0.
    if (args.size() == 1) {
        PrintUsage(out);
        return 0;
    }
    // Only "help COMMAND" with exactly one word can name a usage; "help show apply" gets nullptr
    // and ends in the error path below.
    const char* usage = args.size() == 2 ? UsageOf(args[1]) : nullptr;
    if (!usage) {
        // The unknown-command line is written only when one word was given, e.g. "help frob"; a
        // longer list gets just the usage, and both give status 2.
        if (args.size() == 2) err << "keldo: unknown command '" << args[1] << "'\n";
        PrintUsage(err);
        return 2;
    }
    out << usage;
    return 0;
}

int ShowCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const std::string& winePrefix) {
    std::string file;
    bool json = false;
    CliServices cli(winePrefix);
    platform::Services services = cli.Get();
    // The running system's family is the default; a later --host-os replaces it.
    int platformId = services.system.WindowsPlatformId();
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--host-os" && i + 1 < args.size()) {
            bool ok = false;
            platformId = PlatformIdFor(args[++i], ok);
            if (!ok) {
                err << "keldo: unknown system '" << args[i] << "'\n" << kShowUsage;
                return 2;
            }
        } else if (args[i].rfind("--", 0) != 0 && file.empty()) {
            file = args[i];
        } else {
            err << kShowUsage;
            return 2;
        }
    }
    if (file.empty()) {
        err << kShowUsage;
        return 2;
    }

    const ShowResult r = LoadCodeFile(services, file, DclKeldo::HostOsNameFor(platformId));
    if (json) PrintJson(r, out);
    else PrintText(r, out);
    // An accepted file that still showed a message gives 1 as a refused one does, so 0 means
    // accepted with no message at all.
    return r.accepted && r.messages.empty() ? 0 : 1;
}

}  // namespace

int CliMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const std::string& winePrefix) {
    if (args.size() == 1 && AsksForHelp(args[0])) return HelpCommand({"help"}, out, err);
    if (args.size() == 1 && args[0] == "--version") {
        out << "keldo " << KELDO_VERSION_TEXT << "\n";
        return 0;
    }
    // Only exactly two arguments such as "show --help" reach here; "frob --help" falls through to
    // the unknown-command error, and "show x --help" goes to ShowCommand, which treats --help as
    // an unknown option.
    if (args.size() == 2 && AsksForHelp(args[1]) && UsageOf(args[0])) return HelpCommand({"help", args[0]}, out, err);
    if (!args.empty() && args[0] == "help") return HelpCommand(args, out, err);
    if (!args.empty() && args[0] == "show") return ShowCommand(args, out, err, winePrefix);
    if (!args.empty() && args[0] == "apply") return ApplyCommand(args, out, err, winePrefix);
    // write is handed standard input where the other commands get out, so err is its only stream
    // for output here.
    if (!args.empty() && args[0] == "write") return WriteCommand(args, std::cin, err, winePrefix);
    // An empty argument list prints no unknown-command line, only the usage.
    if (!args.empty()) err << "keldo: unknown command '" << args[0] << "'\n";
    PrintUsage(err);
    return 2;
}

}  // namespace keldo
