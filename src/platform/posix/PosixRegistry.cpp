// There is no registry on a POSIX system: every key says so.
#include <memory>
#include <string>

#include "base/KeldoError.h"
#include "platform/Registry.h"
#include "platform/Services.h"

namespace keldo::platform {
namespace {

class PosixRegistry final : public Registry {
public:
    std::unique_ptr<RegistryKey> RegistryOpen(RegistryRoot, const std::string&, RegistryAccess) override {
        throw KeldoError(kErrPathAccess, "this system has no registry", kRegistryUnavailable);
    }
};

}  // namespace

std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<PosixRegistry>(); }

}  // namespace keldo::platform
