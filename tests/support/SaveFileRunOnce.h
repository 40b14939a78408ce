// The save-file run of a code file of a few data lines on a real file, as the
// window runs it, and the checksum field's new value as the run works it out:
// for tests of what the run writes.
#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codefile/DclKeldo.h"
#include "engine/SaveFile.h"
#include "runs/SaveFileRun.h"

namespace keldo::test {

struct SaveRunResult {
    std::optional<runs::Refusal> refusal;  // the check that refused the run
    runs::SaveFileOutcome outcome;         // otherwise, what the patch did
};

// No name to match, no backup.
inline SaveRunResult SaveFileRunOnce(platform::Files& files, const std::string& path,
                                     const std::vector<std::string>& lines) {
    DclKeldo::CodeFile file;
    file.recognised = {DclKeldo::Format::Tagged, DclKeldo::kTargetFile};
    for (std::size_t i = 0; i < lines.size(); ++i) file.DataLineTable[i] = lines[i];
    file.DataLineTable[lines.size()] = DclKeldo::kSentinel;
    runs::SaveFileRun run(files, file, {path, "", false});
    auto planned = run.Plan();
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) return {*refusal, {}};
    return {std::nullopt, run.Execute(std::get<runs::SaveFilePlan>(planned))};
}

// The checksum field at address (width bytes) once line is written, as hex
// digits: the field read, the line's plan, the file opened for reading only.
// Throws the KeldoError of the first that fails.
inline std::string ChecksumAfter(platform::Files& files, const std::string& path, const std::string& address,
                                 const std::string& width, const std::string& line) {
    const EditEngine::ChecksumField field = EditEngine::ChecksumFieldRead(address, width);
    const std::vector<EditEngine::WritePlan> plans{EditEngine::WritePlanOf(line)};
    EditEngine::SaveFileSession file(files, path, platform::FileAccess::Read);
    return EditEngine::ChecksumText(file.ChecksumAfter(field, plans), field.width);
}

}  // namespace keldo::test
