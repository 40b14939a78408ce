#include "runs/Preview.h"

#include <algorithm>

#include "base/KeldoError.h"

namespace keldo::runs {

RangePreview RangePreviewOf(const std::string& dataLine, const EditEngine::WritePlan& plan) {
    RangePreview r;
    r.dataLine = dataLine;
    r.start = plan.start;
    r.length = plan.length;
    r.next.resize(static_cast<std::size_t>(std::min(plan.length, kPreviewBytes)));
    plan.Fill(0, r.next.data(), r.next.size());
    return r;
}

// A float, double or 64-bit value as the bytes it gives and back as a number,
// so a typo in the number shows; "" for other lines and lines that do not read.
std::string ValueDecoded(const std::string& line) {
    const std::size_t mark = line.rfind("-%");
    if (mark == std::string::npos) return {};
    const std::string value = line.substr(mark + 1);
    const char kind = EditEngine::ValueNumberKind(value);
    if (kind == '\0') return {};
    try {
        const std::vector<std::uint8_t> bytes = EditEngine::ValueBytesRead(value);
        static const char* digits = "0123456789ABCDEF";
        std::string hex;
        for (const std::uint8_t b : bytes) {
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        return std::string("    ") + EditEngine::ValueNumberKindName(kind) + " " +
               EditEngine::ValueNumberText(kind, bytes.data(), bytes.size()) + " = " + hex;
    } catch (const KeldoError&) {
        return {};
    }
}


}  // namespace keldo::runs
