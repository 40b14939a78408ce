// keldo: the command line of the native build.
#include <csignal>
#include <iostream>

#include <cstdlib>

#include "app/Cli.h"
#include "app/WinePrefix.h"
#include "platform/Services.h"

int main(int argc, char** argv) {
    // A write past the user's file-size limit fails (error 61) like any full
    // disk, rather than ending the program half-way through a save file.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // The Wine prefix the games run in: the one named, else WINEPREFIX, then ~/.wine.
        const char* home = std::getenv("HOME");
        const keldo::PrefixChoice choice = keldo::TakePrefixOptions(args, home ? home : "");
        if (choice.usage) {
            std::cerr << "keldo: --prefix and --steam-app need a value\n";
            return keldo::CliMain({}, std::cout, std::cerr, {});
        }
        if (!choice.error.empty()) {
            std::cerr << "keldo: " << choice.error << "\n";
            return 1;
        }
        return keldo::CliMain(args, std::cout, std::cerr,
                              choice.prefix ? *choice.prefix : keldo::platform::DefaultWinePrefix());
    } catch (const std::exception& e) {
        std::cerr << "keldo: " << e.what() << "\n";
        return 1;
    }
}
