// Registry services: keys opened by root and path, named values with a type
// and bytes. platform/win32 uses the real registry; platform/posix that of the
// Wine prefix the games run in.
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

// The system's code of a registry call that cannot work at all on this system.
constexpr long kRegistryUnavailable = 120;  // same value as ERROR_CALL_NOT_IMPLEMENTED
// ... and of a registry that another program keeps and will write back over
// what is written now (a Wine prefix's registry while its wineserver runs).
constexpr long kRegistryInUse = 32;  // same value as ERROR_SHARING_VIOLATION
// ... of such a registry when it cannot be told whether that program runs (a
// wineserver in a sandbox: Steam as a Flatpak), so it is not written either.
constexpr long kRegistryServerUnknown = 33;  // same value as ERROR_LOCK_VIOLATION
// ... and of a key that lies through a link key (one whose values would land
// in the link itself), or a value that would replace a link; never written.
constexpr long kRegistryLink = 1920;  // same value as ERROR_CANT_ACCESS_FILE

// A value as the registry keeps it.
struct RegistryData {
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> bytes;
};

// A failing call throws KeldoError: 53 for a key or value that is not there,
// 70 when the system refuses access, 75 otherwise, with the system's own code
// (SystemCode; kRegistryUnavailable on a system without a registry).

// An open registry key; closed when the object goes.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Names and text data are UTF-8; the implementation stores text the way
    // Windows stores it for a W call.
    virtual void SetValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) = 0;
    // REG_SZ values come back as UTF-8 text bytes (no terminator); others raw.
    [[nodiscard]] virtual RegistryData QueryValue(const std::string& name) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    [[nodiscard]] virtual std::unique_ptr<RegistryKey> RegistryOpen(RegistryRoot root, const std::string& subkey,
                                                                     RegistryAccess access) = 0;
};

}  // namespace keldo::platform
