// The string table compiled into the native build.
#include <map>

#include "resources/Strings.h"

namespace keldo {

std::string LoadStr(int id) {
    static const std::map<int, std::string> table = {
#define KELDO_STRING(id, text) {id, text},
#include "resources/StringTable.inc"
#undef KELDO_STRING
    };
    const auto it = table.find(id);
    return it == table.end() ? std::string() : it->second;
}

}  // namespace keldo
