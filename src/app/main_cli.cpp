// keldo: the command line of the native build.
#include <csignal>
#include <iostream>

#include "app/Cli.h"

int main(int argc, char** argv) {
    // A write past the user's file-size limit fails (error 61) like any full
    // disk, rather than ending the program half-way through a save file.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return keldo::CliMain(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "keldo: " << e.what() << "\n";
        return 1;
    }
}
