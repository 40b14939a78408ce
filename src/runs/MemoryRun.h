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
#include "runs/Preview.h"
#include "runs/Refusal.h"

namespace keldo::runs {

struct MemoryPlan {
    std::string processName;
    std::vector<EditEngine::MemoryLine> lines;  // one per data line, in table order
    // One per data line. A line that names a module or a pointer gets its
    // addresses at every pass; until then its plan has only its value.
    std::vector<EditEngine::WritePlan> plans;
    bool fixed = true;  // every line's addresses are known already
};

struct MemoryOutcome {
    int result = EditEngine::kMemoryWritten;  // kMemoryWritten, kMemoryNoProcess or kMemoryWriteFailed
    std::size_t linesWritten = 0;             // data lines written whole (all of them when written)
    int dataLine = 0;                         // the data line whose write failed, from 1; 0 when none
    long systemError = 0;                     // the system's code for an open or a write that failed
    bool processChanged = false;              // the process of earlier passes had gone: this one found another
    // The address that could not be resolved (nothing of the pass written); empty when none.
    EditEngine::AddressFailure addressFailure;
    // The data lines (from 1) whose bytes read back after the pass differ from
    // what the pass wrote.
    std::vector<int> mismatchedLines;
};

class MemoryRun {
public:
    // processId, when not 0, is the one process of the name the run may write.
    MemoryRun(platform::Processes& processes, const DclKeldo::CodeFile& file, std::uint32_t processId = 0)
        : m_processes(processes), m_file(file), m_wantedId(processId) {}

    // Every data line read and converted (a malformed one refuses before any
    // process is looked up), then the first process of the name that opens for
    // writing found; the run keeps it for its passes.
    [[nodiscard]] Planned<MemoryPlan> Plan();
    // One pass: every address resolved against the game as it is now, then
    // every byte of the plan written into the kept process (or, when that one
    // has gone, into the next process of the name) and read back. An address
    // that cannot be resolved fails the pass before anything is written.
    [[nodiscard]] MemoryOutcome Execute(const MemoryPlan& plan);

    // The plans of a pass with every address resolved against the game as it
    // is now (a plan without modules or pointers is taken as it is). Returns
    // the failure of the first line that could not be resolved, when nothing
    // of the pass may be written; detail, when given, keeps every step and
    // every line's failure (the dry run shows them).
    [[nodiscard]] EditEngine::AddressFailure Resolve(const MemoryPlan& plan, std::vector<EditEngine::WritePlan>& plans,
                                                     EditEngine::ResolveDetail* detail = nullptr);

    // What a pass would write now, nothing written: every address resolved
    // as a pass resolves it (each step kept, each line's failure), and the
    // bytes there now. failures gets every line's failure, in table order.
    [[nodiscard]] std::vector<RangePreview> Preview(const MemoryPlan& plan,
                                                    std::vector<EditEngine::AddressFailure>& failures);

    // The process the passes write; nullptr when none is open.
    platform::ProcessMemory* Process() { return m_process.get(); }
    std::uint32_t ProcessId() const { return m_processId; }
    // How many processes had the name (and the id, when one was given) at the last look.
    std::size_t Matched() const { return m_matched; }
    // How often the passes listed the modules and searched for signatures.
    const EditEngine::ResolveCache& Cache() const { return m_cache; }

private:
    // Opens the first process of the name that lets us; false when there is none or all refused.
    bool Find(const std::string& name, long& error);
    // Resolves, writes and reads back one pass into the kept process.
    void Pass(const MemoryPlan& plan, MemoryOutcome& outcome);

    platform::Processes& m_processes;
    const DclKeldo::CodeFile& m_file;
    std::unique_ptr<platform::ProcessMemory> m_process;
    // What the passes into this process keep: its module list and where its signatures matched.
    EditEngine::ResolveCache m_cache;
    std::uint32_t m_processId = 0;
    std::uint32_t m_wantedId = 0;
    std::size_t m_matched = 0;
};

// "N秒後にコードを実行します", titled "起動時間確認": the box before a delayed run waits.
Message DelayMessage(int seconds);
// The boxes a single pass of a run of that code file ends with: the failure
// (naming the data line whose write failed), or the completion when the run
// does not go on repeating.
std::vector<Message> MessagesFor(const MemoryOutcome& outcome, const DclKeldo::CodeFile& file, bool repeating);

}  // namespace keldo::runs
