// The memory run: every data line converted and the game found (Plan), then
// passes that write it (Execute). A repeating run keeps the process it found
// and looks the name up again only when that process has gone.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codefile/DclKeldo.h"
#include "engine/MemoryWrite.h"
#include "platform/Processes.h"
#include "runs/Refusal.h"

namespace keldo::runs {

struct MemoryPlan {
    std::string processName;
    std::vector<EditEngine::WritePlan> plans;  // one per data line, in table order
};

struct MemoryOutcome {
    int result = EditEngine::kMemoryWritten;  // kMemoryWritten, kMemoryNoProcess or kMemoryWriteFailed
    std::size_t linesWritten = 0;             // data lines written whole (all of them when written)
    int dataLine = 0;                         // the data line whose write failed, from 1; 0 when none
    long systemError = 0;                     // the system's code for an open or a write that failed
    bool processChanged = false;              // the process of earlier passes had gone: this one found another
};

class MemoryRun {
public:
    MemoryRun(platform::Processes& processes, const DclKeldo::CodeFile& file)
        : m_processes(processes), m_file(file) {}

    // Every data line read and converted (a malformed one refuses before any
    // process is looked up), then the first process of the name found and
    // opened; the run keeps it for its passes.
    [[nodiscard]] Planned<MemoryPlan> Plan();
    // One pass: every byte of the plan written into the kept process, or, when
    // that one has gone, into the next process of the name.
    [[nodiscard]] MemoryOutcome Execute(const MemoryPlan& plan);

    // The process the passes write; nullptr when none is open.
    platform::ProcessMemory* Process() { return m_process.get(); }
    std::uint32_t ProcessId() const { return m_processId; }

private:
    // Opens the first process of the name; false when there is none or it refused.
    bool Find(const std::string& name, long& error);

    platform::Processes& m_processes;
    const DclKeldo::CodeFile& m_file;
    std::unique_ptr<platform::ProcessMemory> m_process;
    std::uint32_t m_processId = 0;
};

// "N秒後にコードを実行します", titled "起動時間確認": the box before a delayed run waits.
Message DelayMessage(int seconds);
// The boxes a single pass ends with: the failure, or the completion when the
// run does not go on repeating.
std::vector<Message> MessagesFor(const MemoryOutcome& outcome, bool repeating);

}  // namespace keldo::runs
