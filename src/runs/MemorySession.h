// A memory run over time: the wait of a delayed run, the first pass, the
// passes repeated at the interval, and how it all ends (the game gone, a
// stop from the user, the number of passes asked for). The window's timer and
// the command line's loop only call it and show what it returns.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "codefile/DclKeldo.h"
#include "platform/Processes.h"
#include "resources/Message.h"
#include "runs/MemoryRun.h"
#include "runs/Refusal.h"

namespace keldo::runs {

struct MemorySessionOptions {
    std::uint32_t processId = 0;  // not 0: the one process of the name the run may write
    long long intervalMs = 0;     // the passes repeat at this interval; 0 a single pass (a delayed run has one)
    long long maxPasses = 0;      // a repeating run ends after that many whole passes; 0 no limit
};

enum class SessionState {
    Ready,      // nothing done yet
    Waiting,    // a delayed run waits for its pass (Due)
    Repeating,  // the next pass is due at Due
    Finished,   // see End
};

enum class SessionEnd {
    None,        // not finished
    Done,        // a single pass wrote everything (its box says so), or the passes asked for are made
    Failed,      // the run was refused or its first pass failed (its boxes say why); the program goes on
    EndProgram,  // a delayed run made its pass, or a repeated pass failed (the game gone): the program ends, quietly
    Stopped,     // stopped from outside before its end (the way back, Esc, Ctrl-C): nothing more written
};

// What one call did.
struct SessionStep {
    SessionEnd end = SessionEnd::None;
    std::vector<Message> messages;  // the boxes to show now, in order
};

class MemorySession {
public:
    // The services and the code file outlive the session.
    MemorySession(platform::Processes& processes, const DclKeldo::CodeFile& file, MemorySessionOptions options = {});

    // The box a delayed run shows before its wait; none when the run has no delay.
    [[nodiscard]] std::optional<Message> DelayNotice() const;
    // The run begins (for a delayed run: its box has been closed). A delayed
    // run waits until Due(); any other makes its first pass now.
    SessionStep Start(long long nowMs);
    // Makes the pass that is due (the caller's clock, or the window's timer,
    // says it is time). Nothing happens once the session has finished.
    SessionStep Pass(long long nowMs);
    // Stops the session where it is: no further pass.
    void Stop();

    SessionState State() const { return m_state; }
    SessionEnd End() const { return m_end; }
    // When the next pass is due (Waiting, Repeating).
    long long Due() const { return m_due; }
    // Passes that wrote every data line.
    long long Passes() const { return m_passes; }
    // The data lines (from 1) that read back different after a pass, with in how many passes.
    const std::map<int, long long>& Mismatches() const { return m_mismatches; }
    // Why the run did not start; nullptr when it did.
    const Refusal* RefusalMade() const { return m_refusal ? &*m_refusal : nullptr; }
    // The last pass made; nullptr before the first.
    const MemoryOutcome* LastOutcome() const { return m_outcome ? &*m_outcome : nullptr; }
    // True when the session made its passes and the last one wrote everything.
    bool Written() const {
        return !m_refusal && m_outcome && m_outcome->result == EditEngine::kMemoryWritten;
    }
    MemoryRun& Run() { return m_run; }

private:
    SessionStep Finish(SessionEnd end, std::vector<Message> messages = {});

    const DclKeldo::CodeFile& m_file;
    MemorySessionOptions m_options;
    MemoryRun m_run;
    bool m_delayed;
    SessionState m_state = SessionState::Ready;
    SessionEnd m_end = SessionEnd::None;
    long long m_due = 0;
    long long m_passes = 0;
    std::optional<MemoryPlan> m_plan;
    std::optional<Refusal> m_refusal;
    std::optional<MemoryOutcome> m_outcome;
    std::map<int, long long> m_mismatches;
};

// The time a session runs by outside a window: the command line's clock,
// whose waits an interrupt ends, or a test's stand-in.
class SessionClock {
public:
    virtual ~SessionClock() = default;
    virtual long long NowMilliseconds() = 0;
    // Waits until that time; false when a stop was asked for meanwhile.
    [[nodiscard]] virtual bool WaitUntil(long long whenMs) = 0;
};

// Runs the session from its start to its end on the clock: every box it
// shows, in order, and how it ended.
SessionStep RunToEnd(MemorySession& session, SessionClock& clock);

}  // namespace keldo::runs
