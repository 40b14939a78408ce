/*
 * Sys hands out the Os set by SetSys, else one CreateOs makes once.
 */
#include "platform/Os.h"

namespace keldo::platform {
namespace {
Os* g_override = nullptr;
}

Os& Sys() {
    if (g_override) return *g_override;
    static const std::unique_ptr<Os> own = CreateOs();
    return *own;
}

void SetSys(Os* os) { g_override = os; }

}  // namespace keldo::platform
