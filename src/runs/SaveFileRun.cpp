#include "runs/SaveFileRun.h"

#include "base/KeldoError.h"
#include "engine/EditEngine.h"
#include "engine/FileCtrl.h"
#include "resources/Strings.h"

namespace keldo::runs {
namespace {

// "ファイルを書き換えられませんでした" CR LF "エラー番号 " n, titled "書き込みエラー".
Message WriteError(int number) {
    return {LoadStr(3203) + "\r\n" + LoadStr(1203) + std::to_string(number), LoadStr(1206), MessageIcon::Exclamation};
}

Refusal Refuse(Check check, Message message, int error = 0, int dataLine = 0) {
    return Refusal{check, error, dataLine, 0, {std::move(message)}};
}

Refusal Failed(int error) {
    Refusal r{Check::Failure, error, 0, 0, {}};
    if (auto m = RunTimeErrorMessage(error, false)) r.messages.push_back(std::move(*m));
    return r;
}

}  // namespace

Planned<SaveFilePlan> SaveFileRun::Plan() const {
    const std::string& path = m_input.path;
    const std::string label1 = LoadStr(3100), label2 = LoadStr(3101);
    if (path.empty()) return Refuse(Check::SavePathEmpty, {label2 + "\r\n" + LoadStr(1208), LoadStr(1207)});
    if (!FileCtrl::FileExists(m_files, path))
        return Refuse(Check::SaveFileMissing,
                      {path + "\r\n" + LoadStr(1202) + "\r\n\r\n" + LoadStr(1209), LoadStr(1205)});
    if (!EditEngine::SaveFileNameMatches(path, m_input.name))
        return Refuse(Check::SaveFileName,
                      {label1 + LoadStr(3200) + "\r\n" + label2 + LoadStr(3201), LoadStr(1207)});
    const DclKeldo::CodeHeaderValues& header = m_file.CodeHeader;
    try {
        if (!header.TimeStamp.empty() && EditEngine::FileTimeStamp(m_files, path) != header.TimeStamp)
            return Refuse(Check::TimeStamp, {LoadStr(3206), LoadStr(3207)});
    } catch (const KeldoError& e) {
        return Failed(e.Number());
    }

    // Every data line and the checksum field are read in full before anything
    // is touched: bad input leaves the file, its attributes and an old backup
    // as they were. The message is the one the failing write would show.
    SaveFilePlan plan{path, m_input.backup, std::nullopt, {}};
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
            return Refuse(Check::DataLine, WriteError(e.Number()), e.Number(), static_cast<int>(i) + 1);
        }
    }
    return plan;
}

SaveFileOutcome SaveFileRun::Execute(const SaveFilePlan& plan) {
    SaveFileOutcome outcome;
    const std::string& path = plan.path;
    const std::string backupPath = path + ".bak";

    // From here on the saved attributes go back on every ending of the run.
    std::uint32_t saved = 0;
    bool attributesChanged = false;
    auto putBack = [&] {
        if (!attributesChanged) return;
        try {
            m_files.FileAttributesSet(path, saved);
        } catch (const KeldoError& e) {
            outcome.laterErrors.push_back(e.Number());
        }
    };
    try {
        saved = m_files.FileAttributesGet(path);
        const std::uint32_t writable = saved & ~std::uint32_t{platform::kAttrReadOnly | platform::kAttrHidden};
        if (writable != saved) {
            m_files.FileAttributesSet(path, writable);
            attributesChanged = true;
        }
        if (plan.backup) m_files.FileCopy(path, backupPath);
    } catch (const KeldoError& e) {
        outcome.result = SaveFileResult::Failure;
        outcome.error = e.Number();
        putBack();
        return outcome;
    }

    int current = 0;  // the data line being written, from 1; 0 before the first
    try {
        EditEngine::SaveFileSession file(m_files, path, platform::FileAccess::ReadWrite);
        try {
            // The checksum once, from the net change of every byte the data
            // lines touch, and written before the data.
            if (plan.checksum) file.ChecksumWrite(*plan.checksum, file.ChecksumAfter(*plan.checksum, plan.plans));
            for (const EditEngine::WritePlan& p : plan.plans) {
                ++current;
                file.Write(p);
            }
        } catch (const KeldoError&) {
            outcome.touched = file.Touched();
            throw;
        }
    } catch (const KeldoError& e) {
        outcome.result = SaveFileResult::WriteFailed;
        outcome.error = e.Number();
        outcome.dataLine = current;
        // Before anything was written, a failure ends the run and the backup
        // stays; after, the file comes back from the backup, or the user is
        // warned that it may be half written.
        if (outcome.touched && plan.backup) {
            try {
                m_files.FileCopy(backupPath, path);
                m_files.FileDelete(backupPath);
                outcome.restored = true;
            } catch (const KeldoError& restoreError) {
                outcome.laterErrors.push_back(restoreError.Number());
            }
        }
        outcome.mayBeIncomplete = outcome.touched && !plan.backup;
        putBack();
        return outcome;
    }

    try {
        if (plan.backup) m_files.FileDelete(backupPath);
    } catch (const KeldoError& e) {
        outcome.laterErrors.push_back(e.Number());
        putBack();
        return outcome;
    }
    putBack();
    return outcome;
}

std::vector<Message> MessagesFor(const SaveFileOutcome& outcome) {
    std::vector<Message> shown;
    switch (outcome.result) {
    case SaveFileResult::Written: shown.push_back({LoadStr(3202), LoadStr(1212), MessageIcon::Information}); break;
    case SaveFileResult::WriteFailed:
        shown.push_back(WriteError(outcome.error));
        if (outcome.mayBeIncomplete)
            shown.push_back({LoadStr(3204) + "\r\n" + LoadStr(3205), LoadStr(1206), MessageIcon::Exclamation});
        break;
    case SaveFileResult::Failure:
        if (auto m = RunTimeErrorMessage(outcome.error, false)) shown.push_back(std::move(*m));
        break;
    }
    for (const int error : outcome.laterErrors)
        if (auto m = RunTimeErrorMessage(error, false)) shown.push_back(std::move(*m));
    return shown;
}

}  // namespace keldo::runs
