// seeds: registrylines
// dict: registry.dict
//
// A registry data line "NAME-DATA": the kind the registry window gives its
// data, and the value the registry run writes of a code file of that line,
// into a registry held in memory. The kind follows from the data alone; a
// value is written with the bytes of its kind or refused with error 13 before
// any key is opened.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/Hex.h"
#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "codefile/DclKeldo.h"
#include "engine/EditEngine.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "rewrite/frmRegEdit.h"
#include "runs/RegistryRun.h"

using namespace keldo;

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

// A registry of one key, whose every write is kept.
class RecordingRegistry final : public platform::Registry {
public:
    struct Set {
        std::string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::unique_ptr<platform::RegistryKey> RegistryOpen(platform::RegistryRoot, const std::string&,
                                                        platform::RegistryAccess) override {
        ++opens;
        return std::make_unique<Key>(*this);
    }
    int opens = 0;
    std::vector<Set> sets;

private:
    class Key final : public platform::RegistryKey {
    public:
        explicit Key(RecordingRegistry& os) : m_os(os) {}
        void SetValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& bytes) override {
            m_os.sets.push_back({name, type, bytes});
        }
        platform::RegistryData QueryValue(const std::string&) override {
            throw KeldoError(kErrFileNotFound, "no such value", 2);
        }

    private:
        RecordingRegistry& m_os;
    };
};

bool IsHexDigit(char c) { return hex::DigitValue(c) >= 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(bytes), size);
    // What the loader hands on is valid UTF-8 without NUL; nothing else reaches the window.
    if (!utf8::IsValid(line) || line.find('\0') != std::string::npos) return 0;
    const std::string name = EditEngine::StrBefore(line, "-");
    const std::string data = EditEngine::StrAfter(line, "-");
    const std::string kind = frmRegEdit::DataFormatCheck(data);

    const bool dwordForm = utf8::Length(data) == 10 && data.compare(0, 2, "0x") == 0;
    bool allHex = true;
    for (const char c : data) allHex = allHex && IsHexDigit(c);
    if (data.empty()) Require(kind.empty());
    else if (dwordForm) Require(kind == "DWORD");
    else if (allHex) Require(kind == "BINARY");
    else Require(kind == "STRING");
    if (kind.empty()) return 0;  // the window refuses the line before writing

    // The registry run of a code file of this one line, as the window runs it.
    DclKeldo::CodeFile file;
    file.recognised = {DclKeldo::Format::Tagged, DclKeldo::kTargetRegistry};
    file.DataLineTable[0] = line;
    file.DataLineTable[1] = DclKeldo::kSentinel;
    file.CodeHeader.TargetRegistryKey = "HKEY_CURRENT_USER\\Software\\KeldoFuzz";
    RecordingRegistry os;
    runs::RegistryRun run(os, file);
    auto planned = run.Plan();
    if (const auto* refusal = std::get_if<runs::Refusal>(&planned)) {
        // Only a DWORD that is not hexadecimal, a text without a Shift-JIS
        // form, or the value that makes a key a link is refused, and then
        // before the key is opened.
        const bool linkValue = utf8::Upper(name) == "SYMBOLICLINKVALUE";
        Require(refusal->check == runs::Check::DataLine &&
                (linkValue ? refusal->error == 0 : refusal->error == kErrTypeMismatch && kind != "BINARY") &&
                os.opens == 0 && os.sets.empty());
        return 0;
    }
    const bool result = run.Execute(std::get<runs::RegistryPlan>(planned)).written;
    Require(result && os.opens == 1 && os.sets.size() == 1 && os.sets[0].name == name);
    const auto& set = os.sets[0];
    if (kind == "BINARY") {
        Require(set.type == platform::kRegBinary && set.bytes.size() == (data.size() + 1) / 2);
        // The last byte holds the last two digits as written.
        const std::size_t n = data.size();
        const int lo = hex::DigitValue(data[n - 1]);
        const int hi = n >= 2 ? hex::DigitValue(data[n - 2]) : 0;
        Require(set.bytes.back() == hi * 16 + lo);
    } else if (kind == "DWORD") {
        Require(set.type == platform::kRegDword && set.bytes.size() == 4);
        std::uint32_t n = 0;
        for (std::size_t i = 2; i < data.size(); ++i)
            n = n * 16 + static_cast<std::uint32_t>(hex::DigitValue(data[i]));
        Require(set.bytes[0] == (n & 0xFF) && set.bytes[3] == (n >> 24));
    } else {
        Require(set.type == platform::kRegSz && std::string(set.bytes.begin(), set.bytes.end()) == data);
    }
    return 0;
}
