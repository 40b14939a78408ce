#include "engine/SaveJournal.h"

#include <cstring>

#include "base/KeldoError.h"
#include "engine/EditEngine.h"

namespace keldo::EditEngine {
namespace {

constexpr std::string_view kMagic = "KELDO-JOURNAL 1\n";

std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

void Put(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

bool Get(std::string_view& in, std::uint64_t& v) {
    if (in.size() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(in[static_cast<std::size_t>(i)])} << (8 * i);
    in.remove_prefix(8);
    return true;
}

bool GetBytes(std::string_view& in, std::string& out) {
    std::uint64_t n = 0;
    if (!Get(in, n) || n > in.size()) return false;
    out.assign(in.substr(0, n));
    in.remove_prefix(n);
    return true;
}

std::string HashName(std::string_view target) {
    static const char* hex = "0123456789abcdef";
    std::uint64_t h = Fnv1a(target);
    std::string name = "journal-";
    for (int i = 15; i >= 0; --i) name += hex[(h >> (4 * i)) & 15];
    return name;
}

}  // namespace

std::string JournalEncode(const SaveJournal& journal) {
    std::string out(kMagic);
    Put(out, journal.target.size());
    out += journal.target;
    Put(out, journal.size);
    Put(out, journal.ranges.size());
    for (const auto& r : journal.ranges) {
        Put(out, r.offset);
        Put(out, r.bytes.size());
        out += r.bytes;
    }
    Put(out, Fnv1a(out));
    return out;
}

std::optional<SaveJournal> JournalDecode(std::string_view bytes) {
    if (bytes.size() < kMagic.size() + 8 || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    std::string_view sum = bytes.substr(bytes.size() - 8);
    std::uint64_t stored = 0;
    if (!Get(sum, stored) || stored != Fnv1a(bytes.substr(0, bytes.size() - 8))) return std::nullopt;
    std::string_view in = bytes.substr(kMagic.size(), bytes.size() - kMagic.size() - 8);
    SaveJournal journal;
    std::uint64_t count = 0;
    if (!GetBytes(in, journal.target) || !Get(in, journal.size) || !Get(in, count)) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        SaveJournal::Range r;
        if (!Get(in, r.offset) || !GetBytes(in, r.bytes)) return std::nullopt;
        journal.ranges.push_back(std::move(r));
    }
    if (!in.empty()) return std::nullopt;
    return journal;
}

std::vector<std::string> JournalPlaces(platform::Files& files, const std::string& target) {
    std::vector<std::string> places = {target + ".keldo-journal"};
    if (const std::string own = files.PrivateFolder(); !own.empty()) places.push_back(PathJoin(own, HashName(target)));
    return places;
}

std::string JournalWrite(platform::Files& files, const SaveJournal& journal) {
    const std::string bytes = JournalEncode(journal);
    int lastError = kErrPathAccess;
    for (const std::string& place : JournalPlaces(files, journal.target)) {
        std::string temp;
        try {
            // A new file of its own, flushed, then moved in whole: the place
            // never holds half a journal.
            platform::NewFile file = files.FileCreateTemporary(place);
            temp = file.path;
            file.file->WriteAt(0, bytes.data(), bytes.size());
            file.file->Flush();
            file.file.reset();
            files.FileMove(temp, place);
            return place;
        } catch (const KeldoError& e) {
            lastError = e.Number();
            if (!temp.empty()) {
                try {
                    files.FileDelete(temp);
                } catch (const KeldoError&) {
                }
            }
        }
    }
    throw KeldoError(lastError, "no place for the journal");
}

void JournalRollBack(platform::Files& files, const std::string& journalPath, const SaveJournal& journal) {
    // The run cleared the read-only bit to write; a run stopped before that
    // left it set. Either way the bytes go back, then the word as it was.
    const std::uint32_t attributes = files.FileAttributesGet(journal.target);
    const std::uint32_t writable = attributes & ~std::uint32_t{platform::kAttrReadOnly | platform::kAttrHidden};
    if (writable != attributes) files.FileAttributesSet(journal.target, writable);
    {
        const auto file = files.FileOpen(journal.target, platform::FileAccess::ReadWrite);
        for (auto r = journal.ranges.rbegin(); r != journal.ranges.rend(); ++r)
            if (!r->bytes.empty()) file->WriteAt(r->offset, r->bytes.data(), r->bytes.size());
        file->Truncate(journal.size);
        file->Flush();
    }
    if (writable != attributes) files.FileAttributesSet(journal.target, attributes);
    files.FileDelete(journalPath);
}

}  // namespace keldo::EditEngine
