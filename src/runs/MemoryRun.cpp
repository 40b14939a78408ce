#include "runs/MemoryRun.h"

#include "base/KeldoError.h"
#include "resources/Strings.h"

namespace keldo::runs {
namespace {

// A game the system guards (a setgid game) says so: the user can do nothing
// about it but run the game otherwise.
Message NoProcessMessage(long systemError) {
    std::string text = LoadStr(4202);
    if (systemError == platform::kProcessGuarded) text += "\r\n" + LoadStr(4210);
    return {text, LoadStr(1206), MessageIcon::Exclamation};
}

}  // namespace

bool MemoryRun::Find(const std::string& name, long& error) {
    EditEngine::OpenedProcess opened = EditEngine::ProcessOpen(m_processes, name, m_wantedId);
    m_matched = opened.matched;
    m_process = std::move(opened.memory);
    m_processId = m_process ? opened.id : 0;
    // Another process (or none): nothing kept from the one before holds for it.
    m_cache = {};
    error = opened.error;
    return m_process != nullptr;
}

Planned<MemoryPlan> MemoryRun::Plan() {
    MemoryPlan plan;
    plan.processName = m_file.CodeHeader.TargetProcessName;
    const std::vector<std::string> lines = m_file.DataLinesToEnd();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            EditEngine::MemoryLine line = EditEngine::MemoryLineRead(lines[i]);
            if (line.Fixed()) {
                plan.plans.push_back(EditEngine::WritePlanOf(line));
            } else {
                plan.plans.push_back({0, 0, line.value});
                plan.fixed = false;
            }
            plan.lines.push_back(std::move(line));
        } catch (const KeldoError& e) {
            Refusal r{Check::DataLine, e.Number(), static_cast<int>(i) + 1, 0, {}};
            // The memory window passes over a missing file (53) without a word.
            if (e.Number() != kErrFileNotFound) r.messages.push_back(WithDataLine(UnknownErrorMessage(e.Number()), m_file, r.dataLine));
            // A module's name with a "-" that split the line: say what it needs.
            if (e.Number() == kErrTypeMismatch && !r.messages.empty() && EditEngine::UnquotedDashModule(lines[i]))
                r.messages.back().text += "\r\n" + LoadStr(4230);
            return r;
        }
    }
    // Nothing to write: no process is needed.
    if (plan.plans.empty()) return plan;
    long error = 0;
    if (!Find(plan.processName, error)) return Refusal{Check::Process, 0, 0, error, {NoProcessMessage(error)}};
    return plan;
}

MemoryOutcome MemoryRun::Execute(const MemoryPlan& plan) {
    MemoryOutcome outcome;
    if (plan.plans.empty()) return outcome;
    // The game the run found stays its game while it runs; only when it has
    // gone is the name looked up again (a game restarted between two passes).
    if (!m_process || !m_process->Alive()) {
        outcome.processChanged = m_process != nullptr;
        if (!Find(plan.processName, outcome.systemError)) {
            outcome.result = EditEngine::kMemoryNoProcess;
            return outcome;
        }
    }
    Pass(plan, outcome);
    // The game may end between the look and the write: a pass that failed
    // because the process has gone is the game gone, not a bad address.
    if (outcome.result != EditEngine::kMemoryWritten && !m_process->Alive()) {
        outcome.processChanged = true;
        if (!Find(plan.processName, outcome.systemError)) {
            outcome.result = EditEngine::kMemoryNoProcess;
            return outcome;
        }
        Pass(plan, outcome);
    }
    return outcome;
}

void MemoryRun::Pass(const MemoryPlan& plan, MemoryOutcome& outcome) {
    outcome.result = EditEngine::kMemoryWritten;
    outcome.dataLine = 0;
    outcome.linesWritten = 0;
    outcome.addressFailure = {};
    outcome.mismatchedLines.clear();
    // Every address of the pass resolved before its first byte is written;
    // plans with fixed addresses are written as they are, uncopied.
    std::vector<EditEngine::WritePlan> resolved;
    if (!plan.fixed) {
        outcome.addressFailure = Resolve(plan, resolved);
        if (outcome.addressFailure) {
            outcome.result = EditEngine::kMemoryWriteFailed;
            outcome.dataLine = outcome.addressFailure.dataLine;
            outcome.systemError = outcome.addressFailure.systemError;
            return;
        }
    }
    const std::vector<EditEngine::WritePlan>& plans = plan.fixed ? plan.plans : resolved;
    const EditEngine::MemoryPassOutcome pass = EditEngine::MemoryPlansWrite(*m_process, plans);
    outcome.result = pass.result;
    outcome.linesWritten = pass.linesWritten;
    outcome.systemError = pass.systemError;
    if (pass.result != EditEngine::kMemoryWritten) {
        outcome.dataLine = static_cast<int>(pass.linesWritten) + 1;
        return;
    }
    for (const std::size_t i : EditEngine::MemoryPlansVerify(*m_process, plans))
        outcome.mismatchedLines.push_back(static_cast<int>(i) + 1);
}

EditEngine::AddressFailure MemoryRun::Resolve(const MemoryPlan& plan, std::vector<EditEngine::WritePlan>& plans,
                                              EditEngine::ResolveDetail* detail) {
    plans = plan.plans;
    if (plan.fixed || !m_process) return {};
    return EditEngine::MemoryLinesResolve(*m_process, plan.lines, plans, detail, &m_cache, plan.processName);
}

std::vector<RangePreview> MemoryRun::Preview(const MemoryPlan& plan, std::vector<EditEngine::AddressFailure>& failures) {
    const std::vector<std::string> lines = m_file.DataLinesToEnd();
    std::vector<EditEngine::WritePlan> plans;
    EditEngine::ResolveDetail detail;
    (void)Resolve(plan, plans, &detail);
    failures = detail.failures;
    std::vector<RangePreview> shown;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        RangePreview r = RangePreviewOf(lines[i], plans[i]);
        r.range = plan.lines[i].range;
        if (!detail.steps.empty()) r.steps = detail.steps[i];
        for (const EditEngine::AddressFailure& f : detail.failures)
            if (f.dataLine == static_cast<int>(i) + 1) {
                r.unresolved = f;
                break;
            }
        if (r.unresolved) {
            r.length = 0;
            r.next.clear();
        } else if (!r.next.empty()) {
            r.now.resize(r.next.size());
            try {
                m_process->Read(r.start, r.now.data(), r.now.size());
            } catch (const KeldoError& e) {
                r.readError = e.SystemCode() != 0 ? e.SystemCode() : -1;
                r.now.clear();
            }
            r.access = m_process->RangeAccess(r.start, r.length);
        }
        shown.push_back(std::move(r));
    }
    return shown;
}

Message DelayMessage(int seconds) {
    return {std::to_string(seconds) + LoadStr(4203), LoadStr(4204), MessageIcon::Information};
}

std::vector<Message> MessagesFor(const MemoryOutcome& outcome, const DclKeldo::CodeFile& file, bool repeating) {
    switch (outcome.result) {
    case EditEngine::kMemoryNoProcess: return {NoProcessMessage(outcome.systemError)};
    case EditEngine::kMemoryWriteFailed:
        return {WithDataLine({LoadStr(4201), LoadStr(1206), MessageIcon::Exclamation}, file, outcome.dataLine)};
    default: break;
    }
    if (repeating) return {};
    return {{LoadStr(4200), LoadStr(1212), MessageIcon::Information}};
}

}  // namespace keldo::runs
