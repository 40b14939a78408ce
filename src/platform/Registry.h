// Registry services: keys opened by root and path, named values with a type
// and bytes. platform/win32 uses the real registry; platform/posix has none and
// says so (kRegistryUnavailable).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::platform {

// The predefined root keys.
enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, PerformanceData, CurrentConfig, DynData };

enum class RegistryAccess { QueryValue, SetValue, QueryAndSetValue };

// The value types the program reads and writes, by their registry numbers.
enum RegistryType : std::uint32_t { kRegNone = 0, kRegSz = 1, kRegBinary = 3, kRegDword = 4 };

// Result code of a registry call that cannot work at all on this system.
constexpr long kRegistryUnavailable = 120;  // same value as ERROR_CALL_NOT_IMPLEMENTED

// An open registry key; closed when the object goes.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // 0 on success, the system's error code otherwise. Names and text data are UTF-8;
    // the implementation stores text the way Windows stores it for a W call.
    [[nodiscard]] virtual long SetValue(const std::string& name, std::uint32_t type,
                                        const std::vector<std::uint8_t>& bytes) = 0;
    // REG_SZ values come back as UTF-8 text bytes (no terminator); others raw.
    [[nodiscard]] virtual long QueryValue(const std::string& name, std::uint32_t& type,
                                          std::vector<std::uint8_t>& bytes) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // 0 and a key on success, the system's error code otherwise.
    [[nodiscard]] virtual long RegistryOpen(RegistryRoot root, const std::string& subkey, RegistryAccess access,
                                            std::unique_ptr<RegistryKey>& key) = 0;
};

}  // namespace keldo::platform
