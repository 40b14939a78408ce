#include "runs/MemorySession.h"

#include <variant>

namespace keldo::runs {

MemorySession::MemorySession(platform::Processes& processes, const DclKeldo::CodeFile& file,
                             MemorySessionOptions options)
    : m_file(file), m_options(options), m_run(processes, file, options.processId),
      m_delayed(file.CodeHeader.SleepTime != 0) {}

std::optional<Message> MemorySession::DelayNotice() const {
    if (!m_delayed) return std::nullopt;
    return DelayMessage(m_file.CodeHeader.SleepTime);
}

SessionStep MemorySession::Start(long long nowMs) {
    if (m_state != SessionState::Ready) return {m_end, {}};
    if (m_delayed) {
        // A negative delay writes at once.
        const long long seconds = m_file.CodeHeader.SleepTime;
        m_due = nowMs + (seconds > 0 ? seconds * 1000 : 0);
        m_state = SessionState::Waiting;
        return {};
    }
    return Pass(nowMs);
}

SessionStep MemorySession::Finish(SessionEnd end, std::vector<Message> messages) {
    m_state = SessionState::Finished;
    m_end = end;
    return {end, std::move(messages)};
}

SessionStep MemorySession::Pass(long long nowMs) {
    if (m_state == SessionState::Finished) return {m_end, {}};
    const bool first = m_state != SessionState::Repeating;
    if (!m_plan) {
        auto planned = m_run.Plan();
        if (auto* refusal = std::get_if<Refusal>(&planned)) {
            m_refusal = std::move(*refusal);
            // A delayed run that finds no game fails its pass like a failed
            // write: the program ends without a word. A data line that cannot
            // be converted is reported, and the program goes on.
            if (m_delayed && m_refusal->check != Check::DataLine) return Finish(SessionEnd::EndProgram);
            return Finish(SessionEnd::Failed, m_refusal->messages);
        }
        m_plan = std::move(std::get<MemoryPlan>(planned));
    }
    m_outcome = m_run.Execute(*m_plan);
    for (const int line : m_outcome->mismatchedLines) ++m_mismatches[line];
    const bool written = m_outcome->result == EditEngine::kMemoryWritten;
    if (written) ++m_passes;

    // Written or not, a delayed run ends the program after its one pass.
    if (m_delayed) return Finish(SessionEnd::EndProgram);
    const bool repeating = m_options.intervalMs != 0;
    if (first) {
        std::vector<Message> shown = MessagesFor(*m_outcome, m_file, repeating);
        if (!written) return Finish(SessionEnd::Failed, std::move(shown));
        if (!repeating) return Finish(SessionEnd::Done, std::move(shown));
    } else if (!written) {
        // The game has gone (or its memory cannot be written any more).
        return Finish(SessionEnd::EndProgram);
    }
    if (m_options.maxPasses != 0 && m_passes >= m_options.maxPasses) return Finish(SessionEnd::Done);
    m_state = SessionState::Repeating;
    m_due = nowMs + m_options.intervalMs;
    return {};
}

void MemorySession::Stop() {
    if (m_state != SessionState::Finished) Finish(SessionEnd::Stopped);
}

SessionStep RunToEnd(MemorySession& session, SessionClock& clock) {
    SessionStep all = session.Start(clock.NowMilliseconds());
    while (all.end == SessionEnd::None) {
        if (!clock.WaitUntil(session.Due())) {
            session.Stop();
            all.end = SessionEnd::Stopped;
            break;
        }
        SessionStep next = session.Pass(clock.NowMilliseconds());
        all.messages.insert(all.messages.end(), next.messages.begin(), next.messages.end());
        all.end = next.end;
    }
    return all;
}

}  // namespace keldo::runs
