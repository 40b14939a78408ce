// One data line written into the process of that name by the memory run, as
// the window's single pass writes it, for tests of the writes themselves.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "base/KeldoError.h"
#include "codefile/DclKeldo.h"
#include "runs/MemoryRun.h"

namespace keldo::test {

inline DclKeldo::CodeFile OneLineMemoryFile(const std::string& name, const std::string& line) {
    DclKeldo::CodeFile file;
    file.recognised = {DclKeldo::Format::Tagged, DclKeldo::kTargetProcess};
    file.CodeHeader.TargetProcessName = name;
    file.DataLineTable[0] = line;
    file.DataLineTable[1] = DclKeldo::kSentinel;
    return file;
}

// 0 written, 1 no process of the name that opens, 2 the write failed; a line
// that cannot be converted throws its KeldoError.
inline int MemoryRunOnce(platform::Processes& processes, const std::string& name, const std::string& line) {
    const DclKeldo::CodeFile file = OneLineMemoryFile(name, line);
    runs::MemoryRun run(processes, file);
    auto planned = run.Plan();
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) {
        if (refusal->check == runs::Check::DataLine) throw KeldoError(refusal->error, "data line");
        return EditEngine::kMemoryNoProcess;
    }
    return run.Execute(std::get<runs::MemoryPlan>(planned)).result;
}

// The id of the process the run would write; 0 when none opens.
inline std::uint32_t ProcessIdOfRun(platform::Processes& processes, const std::string& name) {
    const DclKeldo::CodeFile file = OneLineMemoryFile(name, "0-00");
    runs::MemoryRun run(processes, file);
    return std::holds_alternative<runs::MemoryPlan>(run.Plan()) ? run.ProcessId() : 0;
}

}  // namespace keldo::test
