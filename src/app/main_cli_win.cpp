// keldo-cli.exe: the command line of the Windows build. Arguments arrive as
// UTF-16 and are handed on as UTF-8; output is UTF-8 on a UTF-8 console.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/Cli.h"
#include "platform/win32/Wide.h"

int wmain(int argc, wchar_t** argv) {
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(keldo::win32::Narrow(argv[i]));
    try {
        return keldo::CliMain(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "keldo: " << e.what() << "\n";
        return 1;
    }
}
