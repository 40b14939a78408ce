// What the driver and the probe DLL exchange through the target's memory.
#pragma once
#include <cstdint>

namespace keldo::e2e {

struct MenuProbe {
    std::uint64_t window;  // in: the form whose menu bar is read
    // out: one line per entry, depth-first:
    //   level|command id|checked 0/1|enabled 0/1|caption
    wchar_t text[8192];
};

inline constexpr const char* kMenuProbeExport = "KeldoProbeMenu";

}  // namespace keldo::e2e
