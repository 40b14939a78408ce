// seeds: codefiles
// dict: codefile.dict
//
// The JSON of `keldo show`: whatever the code file holds, the output is one
// valid JSON object in valid UTF-8. The first byte picks the Windows family.
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "FuzzSupport.h"
#include "base/Utf8.h"

using namespace keldo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int platformId = fuzz::kPlatformIds[data[0] % 4];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::LoadFromBytes(bytes, platformId, [](const ShowResult& r) {
        std::ostringstream json, text;
        PrintJson(r, json);
        PrintText(r, text);
        const std::string out = json.str();
        if (!utf8::IsValid(out) || !fuzz::IsJsonLine(out)) std::abort();
    });
    return 0;
}
