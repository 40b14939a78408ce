#include "runs/SaveFileRun.h"

#include <algorithm>
#include <chrono>

#include "base/KeldoError.h"
#include "engine/EditEngine.h"
#include "engine/FileCtrl.h"
#include "engine/SaveJournal.h"
#include "resources/Strings.h"

namespace keldo::runs {
namespace {

// How long a second run waits for the first before it is refused.
constexpr std::chrono::milliseconds kLockWait{5000};

// "ファイルを書き換えられませんでした" CR LF "エラー番号 " n, titled "書き込みエラー";
// a full disk says so in words.
Message WriteError(int number) {
    std::string text = LoadStr(3203) + "\r\n" + LoadStr(1203) + std::to_string(number);
    if (number == kErrDiskFull) text += "\r\n" + LoadStr(3208);
    return {text, LoadStr(1206), MessageIcon::Exclamation};
}

Message FailureMessage(int number) {
    if (number == kErrDiskFull)
        return {LoadStr(3208) + "\r\n" + LoadStr(1203) + std::to_string(number), LoadStr(1206), MessageIcon::Exclamation};
    return RunTimeErrorMessage(number, false).value_or(UnknownErrorMessage(number));
}

Refusal Refuse(Check check, Message message, int error = 0, int dataLine = 0) {
    return Refusal{check, error, dataLine, 0, {std::move(message)}};
}

Refusal Failed(int error) {
    Refusal r{Check::Failure, error, 0, 0, {}};
    if (auto m = RunTimeErrorMessage(error, false)) r.messages.push_back(std::move(*m));
    return r;
}

// Writes the checksum (once, from the net change of every byte the data lines
// touch) and then the data; current is the data line being written.
void Patch(EditEngine::SaveFileSession& file, const SaveFilePlan& plan, int& current) {
    current = 0;
    if (plan.checksum) file.ChecksumWrite(*plan.checksum, file.ChecksumAfter(*plan.checksum, plan.plans));
    for (const EditEngine::WritePlan& p : plan.plans) {
        ++current;
        file.Write(p);
    }
}

// The bytes of the file the patch will write over, and its size: enough to
// put it back as it was.
EditEngine::SaveJournal JournalOf(platform::Files& files, const SaveFilePlan& plan) {
    EditEngine::SaveJournal journal;
    journal.target = plan.realPath;
    EditEngine::SaveFileSession file(files, plan.realPath, platform::FileAccess::Read);
    journal.size = file.Size();
    auto keep = [&](std::uint64_t offset, std::uint64_t length) {
        if (offset >= journal.size || length == 0) return;
        const std::uint64_t count = std::min(length, journal.size - offset);
        std::string bytes(static_cast<std::size_t>(count), '\0');
        bytes.resize(file.ReadAt(offset, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
        journal.ranges.push_back({offset, std::move(bytes)});
    };
    if (plan.checksum) keep(plan.checksum->address, static_cast<std::uint64_t>(plan.checksum->width));
    for (const EditEngine::WritePlan& p : plan.plans) keep(p.start, p.length);
    return journal;
}

}  // namespace

void SaveFileRun::DeleteQuietly(const std::string& path) {
    try {
        m_files.FileDelete(path);
    } catch (const KeldoError&) {
    }
}

std::optional<Refusal> SaveFileRun::Recover(const std::string& realPath) {
    for (const std::string& place : EditEngine::JournalPlaces(m_files, realPath)) {
        if (m_files.Stat(place) != platform::PathKind::File) continue;
        std::optional<EditEngine::SaveJournal> journal;
        try {
            journal = EditEngine::JournalDecode(m_files.ReadFileBytes(place, std::size_t{1} << 31));
        } catch (const KeldoError& e) {
            return Failed(e.Number());
        }
        if (!journal || journal->target != realPath) {
            // Never a whole journal of this file: nothing to roll back.
            if (!journal) DeleteQuietly(place);
            continue;
        }
        if (m_input.dryRun) {
            m_notes.push_back({LoadStr(3212), LoadStr(3211), MessageIcon::Information});
            return std::nullopt;
        }
        try {
            EditEngine::JournalRollBack(m_files, place, *journal);
        } catch (const KeldoError& e) {
            return Failed(e.Number());
        }
        m_notes.push_back({LoadStr(3210), LoadStr(3211), MessageIcon::Information});
    }
    if (m_input.dryRun) return std::nullopt;
    // A temporary file is a stopped run's: no run is at work here but this one.
    std::vector<std::string> stale = m_files.FileTemporariesOf(realPath);
    for (const std::string& nameBase : EditEngine::JournalPlaces(m_files, realPath)) {
        const auto more = m_files.FileTemporariesOf(nameBase);
        stale.insert(stale.end(), more.begin(), more.end());
    }
    const auto backups = m_files.FileTemporariesOf(m_input.path + ".bak");
    stale.insert(stale.end(), backups.begin(), backups.end());
    for (const std::string& temp : stale) DeleteQuietly(temp);
    return std::nullopt;
}

Planned<SaveFilePlan> SaveFileRun::Plan() {
    const std::string& path = m_input.path;
    const std::string label1 = LoadStr(3100), label2 = LoadStr(3101);
    if (path.empty()) return Refuse(Check::SavePathEmpty, {label2 + "\r\n" + LoadStr(1208), LoadStr(1207)});
    if (!FileCtrl::FileExists(m_files, path))
        return Refuse(Check::SaveFileMissing,
                      {path + "\r\n" + LoadStr(1202) + "\r\n\r\n" + LoadStr(1209), LoadStr(1205)});
    if (!EditEngine::SaveFileNameMatches(path, m_input.name))
        return Refuse(Check::SaveFileName,
                      {label1 + LoadStr(3200) + "\r\n" + label2 + LoadStr(3201), LoadStr(1207)});

    SaveFilePlan plan{path, m_files.FileRealPath(path), m_input.backup, std::nullopt, {}};
    try {
        m_lock = m_files.FileLockFor(plan.realPath, kLockWait);
    } catch (const KeldoError& e) {
        return Failed(e.Number());
    }
    if (!m_lock) return Refuse(Check::Busy, {LoadStr(3209), LoadStr(1206)});
    try {
        if (auto refusal = Recover(plan.realPath)) return *refusal;
    } catch (const KeldoError& e) {
        return Failed(e.Number());
    }

    const DclKeldo::CodeHeaderValues& header = m_file.CodeHeader;
    try {
        if (!header.TimeStamp.empty() && EditEngine::FileTimeStamp(m_files, path) != header.TimeStamp)
            return Refuse(Check::TimeStamp, {LoadStr(3206), LoadStr(3207)});
    } catch (const KeldoError& e) {
        return Failed(e.Number());
    }

    // Every data line and the checksum field are read in full before anything
    // is touched: bad input leaves the file and an old backup as they were.
    // The message is the one the failing write would show.
    if (!header.ChecksumAddress.empty()) {
        try {
            plan.checksum = EditEngine::ChecksumFieldRead(EditEngine::StrBefore(header.ChecksumAddress, "-"),
                                                          EditEngine::StrAfter(header.ChecksumAddress, "-"));
        } catch (const KeldoError& e) {
            return Refuse(Check::ChecksumField, WriteError(e.Number()), e.Number());
        }
    }
    const std::vector<std::string> lines = m_file.DataLinesToEnd();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            plan.plans.push_back(EditEngine::WritePlanOf(lines[i]));
        } catch (const KeldoError& e) {
            const int dataLine = static_cast<int>(i) + 1;
            return Refuse(Check::DataLine, WithDataLine(WriteError(e.Number()), m_file, dataLine), e.Number(), dataLine);
        }
    }
    return plan;
}

SaveFileOutcome SaveFileRun::Execute(const SaveFilePlan& plan) {
    SaveFileOutcome outcome;
    const std::string backupPath = plan.path + ".bak";

    // The backup first, whole and on the disk before the save file changes,
    // under a name of its own until then: the user's previous backup stays as
    // it was should this one fail, and a link at its name is replaced, never
    // followed.
    if (plan.backup) {
        std::string temp;
        try {
            platform::NewFile copy = m_files.FileCopyToTemporary(plan.realPath, backupPath);
            temp = copy.path;
            copy.file->Flush();
            copy.file.reset();
            m_files.FileMove(temp, backupPath);
        } catch (const KeldoError& e) {
            if (!temp.empty()) DeleteQuietly(temp);
            outcome.result = SaveFileResult::Failure;
            outcome.error = e.Number();
            m_lock.reset();
            return outcome;
        }
    }

    // The patched file beside the save, then in its place in one step.
    std::string temp;
    bool replaceable = true;
    int current = 0;
    try {
        bool made = false;
        try {
            platform::NewFile copy = m_files.FileCopyToTemporary(plan.realPath, plan.realPath);
            made = true;
            temp = copy.path;
            EditEngine::SaveFileSession file(std::move(copy.file));
            Patch(file, plan, current);
            file.Flush();
        } catch (const KeldoError& e) {
            // A folder that takes no new file: the file is written where it lies.
            if (!made && (e.Number() == kErrPathAccess || e.Number() == kErrPermissionDenied)) replaceable = false;
            else throw;
        }
        if (replaceable) {
            try {
                m_files.FileReplace(plan.realPath, temp);
                temp.clear();
            } catch (const KeldoError& e) {
                if (e.Number() != kErrPermissionDenied) throw;
                replaceable = false;
            }
        }
    } catch (const KeldoError& e) {
        // The save file itself was never touched.
        if (!temp.empty()) DeleteQuietly(temp);
        outcome.result = SaveFileResult::WriteFailed;
        outcome.error = e.Number();
        outcome.dataLine = current;
        m_lock.reset();
        return outcome;
    }
    if (!temp.empty()) DeleteQuietly(temp);
    if (!replaceable) WriteInPlace(plan, outcome);

    if (outcome.result == SaveFileResult::Written || outcome.restored) {
        try {
            // Done with, or put back by the journal: the backup goes, as it
            // goes after a restore from it.
            if (plan.backup) m_files.FileDelete(backupPath);
        } catch (const KeldoError& e) {
            outcome.laterErrors.push_back(e.Number());
        }
    }
    m_lock.reset();
    return outcome;
}

void SaveFileRun::WriteInPlace(const SaveFilePlan& plan, SaveFileOutcome& outcome) {
    outcome.inPlace = true;
    // The journal is on the disk before the first byte of the file changes.
    EditEngine::SaveJournal journal;
    std::string journalPath;
    try {
        journal = JournalOf(m_files, plan);
        journalPath = EditEngine::JournalWrite(m_files, journal);
    } catch (const KeldoError& e) {
        outcome.result = SaveFileResult::WriteFailed;
        outcome.error = e.Number();
        return;
    }

    // Written where it lies, the file has its read-only and hidden bits taken
    // off for the run and put back after.
    std::uint32_t saved = 0;
    bool attributesChanged = false;
    int current = 0;
    try {
        saved = m_files.FileAttributesGet(plan.realPath);
        const std::uint32_t writable = saved & ~std::uint32_t{platform::kAttrReadOnly | platform::kAttrHidden};
        if (writable != saved) {
            m_files.FileAttributesSet(plan.realPath, writable);
            attributesChanged = true;
        }
        EditEngine::SaveFileSession file(m_files, plan.realPath, platform::FileAccess::ReadWrite);
        try {
            Patch(file, plan, current);
            file.Flush();
        } catch (const KeldoError&) {
            outcome.touched = file.Touched();
            throw;
        }
        m_files.FileDelete(journalPath);
    } catch (const KeldoError& e) {
        outcome.result = SaveFileResult::WriteFailed;
        outcome.error = e.Number();
        outcome.dataLine = current;
        if (!outcome.touched) {
            DeleteQuietly(journalPath);
        } else {
            try {
                EditEngine::JournalRollBack(m_files, journalPath, journal);
                outcome.restored = true;
            } catch (const KeldoError& rollback) {
                // The journal stays: the next run on the file rolls it back.
                outcome.laterErrors.push_back(rollback.Number());
                outcome.mayBeIncomplete = true;
            }
        }
    }
    if (attributesChanged) {
        try {
            m_files.FileAttributesSet(plan.realPath, saved);
        } catch (const KeldoError& e) {
            outcome.laterErrors.push_back(e.Number());
        }
    }
}

SaveFilePreview SaveFileRun::Preview(const SaveFilePlan& plan) {
    SaveFilePreview preview;
    EditEngine::SaveFileSession session(m_files, plan.path, platform::FileAccess::Read);
    const std::vector<std::string> lines = m_file.DataLinesToEnd();
    for (std::size_t i = 0; i < plan.plans.size(); ++i) {
        RangePreview r = RangePreviewOf(lines[i], plan.plans[i]);
        // Bytes past the end of the file do not exist yet: the file grows.
        r.now.resize(r.next.size());
        r.now.resize(session.ReadAt(r.start, r.now.data(), r.now.size()));
        preview.ranges.push_back(std::move(r));
    }
    std::uint64_t size = preview.sizeNow = session.Size();
    for (const EditEngine::WritePlan& p : plan.plans)
        if (p.length > 0) size = std::max(size, p.start + p.length);
    if (plan.checksum) {
        size = std::max(size, plan.checksum->address + static_cast<std::uint64_t>(plan.checksum->width));
        preview.checksumNow = EditEngine::ChecksumText(session.ChecksumRead(*plan.checksum), plan.checksum->width);
        preview.checksumNew =
            EditEngine::ChecksumText(session.ChecksumAfter(*plan.checksum, plan.plans), plan.checksum->width);
    }
    preview.sizeNew = size;
    return preview;
}

std::vector<Message> MessagesFor(const SaveFileOutcome& outcome, const DclKeldo::CodeFile& file) {
    std::vector<Message> shown;
    switch (outcome.result) {
    case SaveFileResult::Written: shown.push_back({LoadStr(3202), LoadStr(1212), MessageIcon::Information}); break;
    case SaveFileResult::WriteFailed:
        shown.push_back(WithDataLine(WriteError(outcome.error), file, outcome.dataLine));
        if (outcome.mayBeIncomplete)
            shown.push_back({LoadStr(3204) + "\r\n" + LoadStr(3205), LoadStr(1206), MessageIcon::Exclamation});
        break;
    case SaveFileResult::Failure: shown.push_back(FailureMessage(outcome.error)); break;
    }
    for (const int error : outcome.laterErrors)
        if (auto m = RunTimeErrorMessage(error, false)) shown.push_back(std::move(*m));
    return shown;
}

}  // namespace keldo::runs
