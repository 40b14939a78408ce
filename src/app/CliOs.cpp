/*
 * Maps a --host-os name to a platform identifier; OtherOS and unknown names both give -1, told
 * apart by ok.
 */
#include "app/CliOs.h"

namespace keldo {

int PlatformIdFor(const std::string& name, bool& ok) {
    ok = true;
    if (name == "WINDOWS3.1") return 0;
    if (name == "WINDOWS_9X") return 1;
    if (name == "WINDOWS_NT/2000") return 2;
    if (name == "OtherOS") return -1;
    ok = false;
    return -1;
}

}  // namespace keldo
