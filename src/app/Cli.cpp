#include "app/Cli.h"

#include <ostream>

namespace keldo {

int CliMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    err << "usage: keldo show CODEFILE [--json] [--host-os NAME]\n";
    return 2;
}

}  // namespace keldo
