// The registry run: the key, every data line split into name and data, its
// kind and its bytes (Plan, which also opens the key), then the values written
// (Execute). A malformed line refuses before the first value is written.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "engine/Registry.h"
#include "platform/Registry.h"
#include "runs/Refusal.h"

namespace keldo::runs {

struct RegistryValue {
    std::string name;  // the text before the line's first "-"
    std::string data;  // the text after it, unchanged
    std::string kind;  // "BINARY", "STRING" or "DWORD"
    EditEngine::RegistryValueBytes bytes;
};

struct RegistryPlan {
    std::string key;
    std::vector<RegistryValue> values;  // one per data line, in table order
};

struct RegistryOutcome {
    bool written = true;
    int dataLine = 0;  // the data line whose value could not be set, from 1; 0 when none
};

class RegistryRun {
public:
    RegistryRun(platform::Registry& registry, const DclKeldo::CodeFile& file) : m_registry(registry), m_file(file) {}

    // The kind of a data text by how it is written: "DWORD" for "0x" and eight
    // more characters, "BINARY" for hexadecimal digits only, "STRING" for any
    // other text, and the empty text for empty data.
    static std::string DataFormatCheck(const std::string& data);

    // Every check of the run, in its order: each line's kind, the key's form,
    // each value's bytes; then the key is opened (and kept for Execute).
    [[nodiscard]] Planned<RegistryPlan> Plan();
    // The same checks but for opening the key: what a system without a
    // registry can still say of a registry code file.
    [[nodiscard]] Planned<RegistryPlan> PlanValues() const;
    [[nodiscard]] RegistryOutcome Execute(const RegistryPlan& plan);

private:
    platform::Registry& m_registry;
    const DclKeldo::CodeFile& m_file;
    std::unique_ptr<platform::RegistryKey> m_key;  // opened by Plan for the values
};

std::vector<Message> MessagesFor(const RegistryOutcome& outcome);

}  // namespace keldo::runs
