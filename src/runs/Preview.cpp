#include "runs/Preview.h"

#include <algorithm>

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

}  // namespace keldo::runs
