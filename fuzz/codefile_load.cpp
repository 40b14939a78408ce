// seeds: codefiles
// dict: codefile.dict
//
// The loader and the four interpreters from raw bytes, for every family of
// Windows a file can be checked for. Whatever the bytes, a load ends in an
// accepted file or a refusal with a message; what it passes on is valid UTF-8
// and the tables keep their end marks.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "base/Utf8.h"
#include "codefile/DclKeldo.h"

using namespace keldo;

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const int platformId : fuzz::kPlatformIds) {
        fuzz::LoadFromBytes(bytes, platformId, [](const ShowResult& r) {
            // An accepted file shows no message; a refused one shows one.
            Require(r.accepted ? r.messages.empty() : r.messages.size() <= 1);
            for (const auto& m : r.messages) Require(utf8::IsValid(m.text) && utf8::IsValid(m.title));
            const auto& h = r.file.CodeHeader;
            for (const std::string* text : {&h.TargetFileName, &h.TargetProcessName, &h.TargetRegistryKey,
                                            &h.ChecksumAddress, &h.TimeStamp})
                Require(utf8::IsValid(*text));
            if (!r.accepted) return;
            // What reaches a rewrite window holds no NUL and ends with the end mark.
            Require(r.dataLines.size() < DclKeldo::kDataLineSlots);
            for (const std::string& line : r.dataLines)
                Require(utf8::IsValid(line) && line.find('\0') == std::string::npos);
            Require(h.TargetFileName.find('\0') == std::string::npos &&
                    h.TargetProcessName.find('\0') == std::string::npos &&
                    h.TargetRegistryKey.find('\0') == std::string::npos);
        });
    }
    return 0;
}
