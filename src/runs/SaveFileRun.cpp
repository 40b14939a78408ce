#include "runs/SaveFileRun.h"

#include <algorithm>
#include <chrono>

#include "base/KeldoError.h"
#include "engine/EditEngine.h"
#include "engine/FileCtrl.h"
#include "platform/SafeWrite.h"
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
// touch, unless worked out before), then the data, then the further checksums;
// current is the data line being written (from 1), 0 before the first and
// after the last: a failure then is no data line's.
void Patch(EditEngine::SaveFileSession& file, const SaveFilePlan& plan, std::optional<std::uint64_t> checksum,
           int& current) {
    current = 0;
    if (plan.checksum)
        file.ChecksumWrite(*plan.checksum, checksum ? *checksum : file.ChecksumAfter(*plan.checksum, plan.plans));
    for (const EditEngine::WritePlan& p : plan.plans) {
        ++current;
        file.Write(p);
    }
    current = 0;  // the further checksums are no data line's
    EditEngine::ChecksumsWrite(file, plan.checksumTags, plan.checksumAfter);
}

// The code file's checksums over the save as it is, before anything changes:
// one that does not hold means the code file was made for another version of
// the file (or another slot), so nothing is written. The file is read once
// for all of them.
std::optional<Refusal> ChecksumsCheck(platform::Files& files, const DclKeldo::CodeFile& code, SaveFilePlan& plan) {
    if (code.CodeHeader.Checksums.empty()) return std::nullopt;
    for (const std::string& text : code.CodeHeader.Checksums) {
        const auto tag = EditEngine::ChecksumTagRead(text);
        if (!tag) return Refuse(Check::ChecksumField, {LoadStr(3240) + "\r\n#CHECKSUM:" + text, LoadStr(1220)});
        plan.checksumTags.push_back(*tag);
    }
    EditEngine::SaveFileSession file(files, plan.realPath, platform::FileAccess::Read);
    const std::uint64_t size = file.Size();
    for (const EditEngine::ChecksumTag& tag : plan.checksumTags)
        if (!EditEngine::ChecksumFits(tag, size))
            return Refuse(Check::ChecksumMismatch, {LoadStr(3245) + "\r\n#CHECKSUM:" + tag.text, LoadStr(3207)});
    // The same read foresees what the patch makes of them: the additive
    // checksum and the data lines, as the run writes them.
    std::vector<EditEngine::WritePlan> patch;
    if (plan.checksum) {
        const std::uint64_t value = file.ChecksumAfter(*plan.checksum, plan.plans);
        std::vector<std::uint8_t> bytes;
        for (int i = plan.checksum->width - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        patch.push_back({plan.checksum->address, bytes.size(), bytes});
    }
    patch.insert(patch.end(), plan.plans.begin(), plan.plans.end());
    const auto source = EditEngine::SessionBytes(file);
    EditEngine::ChecksumsFound found = EditEngine::ChecksumsNowAndAfter(plan.checksumTags, *source, patch);
    const auto& computed = found.now;
    plan.checksumAfter = std::move(found.after);
    for (std::size_t i = 0; i < plan.checksumTags.size(); ++i) {
        const EditEngine::ChecksumTag& tag = plan.checksumTags[i];
        plan.checksumStored.push_back(EditEngine::ChecksumStored(tag, *source));
        if (plan.checksumStored.back() == computed[i]) continue;
        return Refuse(Check::ChecksumMismatch,
                      {LoadStr(3242) + "\r\n#CHECKSUM:" + tag.text + "\r\n" + LoadStr(3243) +
                           EditEngine::ChecksumValueText(tag, plan.checksumStored.back()) + "\r\n" + LoadStr(3244) +
                           EditEngine::ChecksumValueText(tag, computed[i]),
                       LoadStr(3207)});
    }
    return std::nullopt;
}

// The record of a patch made where the file lies: the file as it is now, and
// for every range the patch writes (the checksum field first, then the data
// lines in order) what it writes and the bytes it writes over. checksum gets
// the field's new value.
EditEngine::SaveJournal JournalOf(platform::Files& files, const SaveFilePlan& plan,
                                  const platform::FileIdentity& identity, std::optional<std::uint64_t>& checksum) {
    EditEngine::SaveJournal journal;
    journal.target = plan.realPath;
    journal.identity = identity;
    EditEngine::SaveFileSession file(files, plan.realPath, platform::FileAccess::Read);
    const std::uint64_t size = identity.size;
    auto keep = [&](std::uint64_t offset, std::uint64_t length, std::string value) {
        if (length == 0) return;
        EditEngine::SaveJournal::Range r{offset, length, std::move(value), {}};
        if (offset < size) {
            r.old.resize(static_cast<std::size_t>(std::min(length, size - offset)));
            if (file.ReadAt(offset, reinterpret_cast<std::uint8_t*>(r.old.data()), r.old.size()) != r.old.size())
                throw KeldoError(kErrPathAccess, "the file shrank");
        }
        journal.ranges.push_back(std::move(r));
    };
    std::vector<EditEngine::WritePlan> patch;
    if (plan.checksum) {
        checksum = file.ChecksumAfter(*plan.checksum, plan.plans);
        std::string bytes;
        for (int i = plan.checksum->width - 1; i >= 0; --i) bytes += static_cast<char>(*checksum >> (8 * i));
        keep(plan.checksum->address, static_cast<std::uint64_t>(plan.checksum->width), bytes);
        patch.push_back({plan.checksum->address, bytes.size(), std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    for (const EditEngine::WritePlan& p : plan.plans)
        keep(p.start, p.length, std::string(p.value.begin(), p.value.end()));
    // The further checksums last, as worked out over the file the patch leaves.
    patch.insert(patch.end(), plan.plans.begin(), plan.plans.end());
    std::vector<std::vector<std::uint8_t>> values;
    if (std::all_of(plan.checksumAfter.begin(), plan.checksumAfter.end(), [](const auto& v) { return v.has_value(); }))
        for (const auto& v : plan.checksumAfter) values.push_back(*v);
    else
        values = EditEngine::ChecksumsAfter(file, patch, plan.checksumTags);
    for (std::size_t i = 0; i < values.size(); ++i)
        keep(plan.checksumTags[i].field, values[i].size(), std::string(values[i].begin(), values[i].end()));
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
    const std::string key = m_files.FileNameKey(realPath);
    for (const std::string& place : EditEngine::JournalPlaces(m_files, realPath)) {
        if (m_files.Stat(place) != platform::PathKind::File) continue;
        std::optional<EditEngine::SaveJournal> journal;
        try {
            journal = EditEngine::JournalDecode(m_files.ReadFileBytes(place, std::size_t{1} << 31));
        } catch (const KeldoError& e) {
            return Failed(e.Number());
        }
        if (!journal || m_files.FileNameKey(journal->target) != key) {
            // Never a whole record of this file: nothing to roll back.
            if (!journal && !m_input.dryRun) DeleteQuietly(place);
            continue;
        }
        try {
            if (m_input.dryRun) {
                if (EditEngine::JournalCheck(m_files, *journal) == EditEngine::JournalState::Stopped)
                    m_notes.push_back({LoadStr(3212), LoadStr(3211), MessageIcon::Information});
                return std::nullopt;
            }
            switch (EditEngine::JournalRecover(m_files, place, *journal)) {
            case EditEngine::JournalState::Stopped:
                m_notes.push_back({LoadStr(3210), LoadStr(3211), MessageIcon::Information});
                break;
            case EditEngine::JournalState::Finished:
                m_notes.push_back({LoadStr(3220), LoadStr(3211), MessageIcon::Information});
                break;
            case EditEngine::JournalState::Changed:
                m_notes.push_back({LoadStr(3221), LoadStr(3211), MessageIcon::Exclamation});
                break;
            }
        } catch (const KeldoError& e) {
            return Failed(e.Number());
        }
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

    SaveFilePlan plan{path, m_files.FileRealPath(path), {}, m_input.backup, std::nullopt, {}, {}, {}, {}};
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
        // The file as it is now, checks and all: the patch goes only onto this.
        plan.identity = m_files.FileIdentify(plan.realPath);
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
    try {
        if (auto refusal = ChecksumsCheck(m_files, m_file, plan)) return *refusal;
    } catch (const KeldoError& e) {
        return Failed(e.Number());
    }
    return plan;
}

SaveFileOutcome SaveFileRun::Execute(const SaveFilePlan& plan) {
    SaveFileOutcome outcome;
    const std::string backupPath = plan.path + ".bak";

    // The backup first, whole and on the disk before the save file changes.
    if (plan.backup) {
        const platform::SafeWriteOutcome backup = platform::CopyWhole(m_files, plan.realPath, backupPath);
        if (backup.result != platform::SafeWriteResult::Replaced) {
            outcome.result = SaveFileResult::Failure;
            outcome.error = backup.error;
            m_lock.reset();
            return outcome;
        }
    }

    // The patched file beside the save, then in its place in one step; where
    // that cannot be, the file is written where it lies under its record.
    int current = 0;
    const platform::SafeWriteOutcome written = platform::ReplaceWithPatchedCopy(
        m_files, plan.realPath, plan.identity, [&](platform::FileHandle& copy) {
            EditEngine::SaveFileSession file(copy);
            Patch(file, plan, std::nullopt, current);
        });
    switch (written.result) {
    case platform::SafeWriteResult::Replaced: break;
    case platform::SafeWriteResult::CannotReplace: WriteInPlace(plan, outcome); break;
    case platform::SafeWriteResult::Changed: outcome.result = SaveFileResult::Changed; break;
    case platform::SafeWriteResult::Failed:
        outcome.result = SaveFileResult::WriteFailed;
        outcome.error = written.error;
        outcome.dataLine = current;
        break;
    case platform::SafeWriteResult::FailedKept:
        outcome.result = SaveFileResult::WriteFailed;
        outcome.error = kErrPathAccess;
        outcome.keptAt = written.keptAt;
        break;
    }

    // Done with, or put back by the record: the backup goes, as it goes after
    // a restore from it. Otherwise it stays, for the user.
    if (plan.backup && (outcome.result == SaveFileResult::Written || outcome.restored)) {
        try {
            m_files.FileDelete(backupPath);
        } catch (const KeldoError& e) {
            outcome.laterErrors.push_back(e.Number());
        }
    }
    m_lock.reset();
    return outcome;
}

void SaveFileRun::WriteInPlace(const SaveFilePlan& plan, SaveFileOutcome& outcome) {
    outcome.inPlace = true;
    // The record is on the disk before the first byte of the file changes,
    // and it is made of the file the checks passed, or of nothing.
    EditEngine::SaveJournal journal;
    std::string journalPath;
    std::optional<std::uint64_t> checksum;
    try {
        const platform::FileIdentity now = m_files.FileIdentify(plan.realPath);
        if (!now.SameState(plan.identity)) {
            outcome.result = SaveFileResult::Changed;
            return;
        }
        journal = JournalOf(m_files, plan, now, checksum);
        journalPath = EditEngine::JournalWrite(m_files, journal);
    } catch (const KeldoError& e) {
        outcome.result = SaveFileResult::WriteFailed;
        outcome.error = e.Number();
        return;
    }

    // Written where it lies, the file has its read-only and hidden bits taken
    // off for the run and put back after, before the record goes.
    const std::uint32_t saved = journal.identity.attributes;
    bool attributesChanged = false;
    int current = 0;
    try {
        const std::uint32_t writable = saved & ~std::uint32_t{platform::kAttrReadOnly | platform::kAttrHidden};
        if (writable != saved) {
            m_files.FileAttributesSet(plan.realPath, writable);
            attributesChanged = true;
        }
        EditEngine::SaveFileSession file(m_files, plan.realPath, platform::FileAccess::ReadWrite);
        try {
            Patch(file, plan, checksum, current);
            file.Flush();
        } catch (const KeldoError&) {
            outcome.touched = file.Touched();
            throw;
        }
    } catch (const KeldoError& e) {
        outcome.result = SaveFileResult::WriteFailed;
        outcome.error = e.Number();
        outcome.dataLine = current;
        if (outcome.touched) {
            try {
                EditEngine::JournalRollBack(m_files, journalPath, journal);
                outcome.restored = true;
                return;
            } catch (const KeldoError& rollback) {
                // The record stays: the next run on the file rolls it back.
                outcome.laterErrors.push_back(rollback.Number());
                outcome.mayBeIncomplete = true;
            }
        } else {
            DeleteQuietly(journalPath);
        }
    }
    if (attributesChanged) {
        try {
            m_files.FileAttributesSet(plan.realPath, saved);
        } catch (const KeldoError& e) {
            outcome.laterErrors.push_back(e.Number());
        }
    }
    if (outcome.result != SaveFileResult::Written) return;
    // The file is whole: a record that stays says so to the next run, which
    // finds the file finished and only removes it.
    try {
        m_files.FileDelete(journalPath);
    } catch (const KeldoError&) {
        outcome.recordLeft = journalPath;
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
    std::vector<EditEngine::WritePlan> patch;
    if (plan.checksum) {
        size = std::max(size, plan.checksum->address + static_cast<std::uint64_t>(plan.checksum->width));
        preview.checksumNow = EditEngine::ChecksumText(session.ChecksumRead(*plan.checksum), plan.checksum->width);
        preview.checksumNew =
            EditEngine::ChecksumText(session.ChecksumAfter(*plan.checksum, plan.plans), plan.checksum->width);
        // Written before the data, as the run writes it.
        patch.push_back(EditEngine::WritePlanOf(EditEngine::DataLine{
            plan.checksum->address, plan.checksum->address, EditEngine::ValueBytesRead(preview.checksumNew)}));
    }
    preview.sizeNew = size;
    patch.insert(patch.end(), plan.plans.begin(), plan.plans.end());
    if (!plan.checksumTags.empty()) {
        const auto after = EditEngine::ChecksumsAfter(session, patch, plan.checksumTags);
        for (std::size_t i = 0; i < plan.checksumTags.size(); ++i) {
            const EditEngine::ChecksumTag& tag = plan.checksumTags[i];
            preview.checksums.push_back({tag.text, EditEngine::ChecksumValueText(tag, plan.checksumStored[i]),
                                         EditEngine::ChecksumValueText(tag, after[i])});
        }
    }
    return preview;
}

std::vector<Message> MessagesFor(const SaveFileOutcome& outcome, const DclKeldo::CodeFile& file) {
    std::vector<Message> shown;
    switch (outcome.result) {
    case SaveFileResult::Written:
        shown.push_back({LoadStr(3202), LoadStr(1212), MessageIcon::Information});
        if (!outcome.recordLeft.empty())
            shown.push_back({LoadStr(3222) + "\r\n" + outcome.recordLeft, LoadStr(1212), MessageIcon::Information});
        break;
    case SaveFileResult::Changed: shown.push_back({LoadStr(3223), LoadStr(1206), MessageIcon::Exclamation}); break;
    case SaveFileResult::WriteFailed:
        shown.push_back(WithDataLine(WriteError(outcome.error), file, outcome.dataLine));
        if (!outcome.keptAt.empty())
            shown.push_back({LoadStr(3224) + "\r\n" + outcome.keptAt, LoadStr(1206), MessageIcon::Exclamation});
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
