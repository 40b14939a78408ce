// There is no registry on a POSIX system: every key says so.
#include <memory>
#include <string>

#include "platform/Registry.h"
#include "platform/Services.h"

namespace keldo::platform {
namespace {

class PosixRegistry final : public Registry {
public:
    long RegistryOpen(RegistryRoot, const std::string&, RegistryAccess, std::unique_ptr<RegistryKey>& key) override {
        key.reset();
        return kRegistryUnavailable;
    }
};

}  // namespace

std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<PosixRegistry>(); }

}  // namespace keldo::platform
