// keldo-cli.exe: the command line of the Windows build. Arguments arrive as
// UTF-16 and are handed on as UTF-8; output is UTF-8 on a UTF-8 console.
#include <iostream>

#include "app/Cli.h"
#include "platform/win32/Startup.h"

int wmain(int argc, wchar_t** argv) {
    keldo::win32::UseUtf8Console();
    const std::vector<std::string> args = keldo::win32::Utf8Arguments(argc, argv);
    try {
        return keldo::CliMain(args, std::cout, std::cerr, {});
    } catch (const std::exception& e) {
        std::cerr << "keldo: " << e.what() << "\n";
        return 1;
    }
}
