// keldo: the command line of the native build.
#include <iostream>

#include "app/Cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return keldo::CliMain(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "keldo: " << e.what() << "\n";
        return 1;
    }
}
