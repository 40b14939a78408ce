/*
 * Keeps a record of a save-file patch run so that a run cut short can be undone on the next start.
 * JournalEncode packs the target's path, its identity before the run, and each range's repeating
 * value and old bytes into one byte string ending in an FNV-1a sum. JournalWrite stores it in the
 * first of JournalPlaces that takes it, and JournalDecode reads it back, refusing anything
 * malformed. JournalRecover asks JournalCheck what the file now holds: a Stopped run is rolled
 * back, a Finished one gets its attribute word back, a Changed file is left as it is, and each
 * case then deletes the record.
 */
#include "engine/SaveJournal.h"

#include <algorithm>
#include <cstring>

#include "base/Hash.h"
#include "base/KeldoError.h"
#include "engine/EditEngine.h"
#include "platform/SafeWrite.h"

namespace keldo::EditEngine {
namespace {

// The header every record starts with; JournalDecode refuses bytes that do not begin with exactly
// this text.
constexpr std::string_view kMagic = "KELDO-JOURNAL 2\n";
// JournalCheck reads the file in pieces of at most this many bytes, so a large range never needs
// one buffer of its own size.
constexpr std::size_t kCheckBlock = std::size_t{1} << 20;

// Eight bytes, least significant first: 0x0102 becomes 02 01 00 00 00 00 00 00.
void Put(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

void PutBytes(std::string& out, std::string_view bytes) {
    Put(out, bytes.size());
    out += bytes;
}

// Reads back what Put wrote and consumes it; false, with in untouched, when fewer than eight bytes
// remain.
bool Get(std::string_view& in, std::uint64_t& v) {
    if (in.size() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(in[static_cast<std::size_t>(i)])} << (8 * i);
    in.remove_prefix(8);
    return true;
}

// A length prefix larger than what remains fails here instead of reading past the end.
bool GetBytes(std::string_view& in, std::string& out) {
    std::uint64_t n = 0;
    if (!Get(in, n) || n > in.size()) return false;
    out.assign(in.substr(0, n));
    in.remove_prefix(n);
    return true;
}

// "journal-" followed by the 64-bit hash as sixteen lower-case hex digits, most significant first,
// so the name has a fixed length.
std::string HashName(std::string_view key) {
    static const char* hex = "0123456789abcdef";
    std::uint64_t h = Fnv1a(key);
    std::string name = "journal-";
    for (int i = 15; i >= 0; --i) name += hex[(h >> (4 * i)) & 15];
    return name;
}

void DeleteRecord(platform::Files& files, const std::string& journalPath) { files.FileDelete(journalPath); }

// The attribute word as it was before the run.
void AttributesBack(platform::Files& files, const SaveJournal& journal) {
    // Sets the word only when it differs, so a file whose attributes were never changed is not
    // touched.
    if (files.FileAttributesGet(journal.target) != journal.identity.attributes)
        files.FileAttributesSet(journal.target, journal.identity.attributes);
}

}  // namespace

// The layout is the magic, the target, six identity words, the range count, then per range offset,
// length, value and old bytes, with every number eight bytes long.
std::string JournalEncode(const SaveJournal& journal) {
    std::string out(kMagic);
    PutBytes(out, journal.target);
    const platform::FileIdentity& id = journal.identity;
    for (const std::uint64_t v : {id.volume, id.index, id.size, static_cast<std::uint64_t>(id.modified),
                                  std::uint64_t{id.attributes}, std::uint64_t{id.links}})
        Put(out, v);
    Put(out, journal.ranges.size());
    for (const auto& r : journal.ranges) {
        Put(out, r.offset);
        Put(out, r.length);
        PutBytes(out, r.value);
        PutBytes(out, r.old);
    }
    // The sum covers everything before it, magic included, so JournalDecode notices a record cut
    // short or damaged.
    Put(out, Fnv1a(out));
    return out;
}

std::optional<SaveJournal> JournalDecode(std::string_view bytes) {
    // Anything shorter than the magic plus the trailing sum cannot be a record.
    if (bytes.size() < kMagic.size() + 8 || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    std::string_view sum = bytes.substr(bytes.size() - 8);
    std::uint64_t stored = 0;
    if (!Get(sum, stored) || stored != Fnv1a(bytes.substr(0, bytes.size() - 8))) return std::nullopt;
    // The body lies between the magic and the sum; the fields are taken from it in the order
    // JournalEncode wrote them.
    std::string_view in = bytes.substr(kMagic.size(), bytes.size() - kMagic.size() - 8);
    SaveJournal journal;
    std::uint64_t modified = 0, attributes = 0, links = 0, count = 0;
    platform::FileIdentity& id = journal.identity;
    if (!GetBytes(in, journal.target) || !Get(in, id.volume) || !Get(in, id.index) || !Get(in, id.size) ||
        !Get(in, modified) || !Get(in, attributes) || !Get(in, links) || !Get(in, count))
        return std::nullopt;
    id.modified = static_cast<std::int64_t>(modified);
    id.attributes = static_cast<std::uint32_t>(attributes);
    id.links = static_cast<std::uint32_t>(links);
    for (std::uint64_t i = 0; i < count; ++i) {
        SaveJournal::Range r;
        if (!Get(in, r.offset) || !Get(in, r.length) || !GetBytes(in, r.value) || !GetBytes(in, r.old))
            return std::nullopt;
        // A range that writes has something to write, and its old bytes are
        // all of it that lay below the old size.
        const std::uint64_t below = r.offset < id.size ? std::min(r.length, id.size - r.offset) : 0;
        // Example: old size 100, a range at offset 96 with length 8 gives below 4, so its old
        // bytes must be exactly 4 long.
        if ((r.length > 0 && r.value.empty()) || r.old.size() != below) return std::nullopt;
        journal.ranges.push_back(std::move(r));
    }
    // Bytes left over after the last range mean the record does not match its own count.
    if (!in.empty()) return std::nullopt;
    return journal;
}

std::vector<std::string> JournalPlaces(platform::Files& files, const std::string& target) {
    // The place beside the target comes first; the private folder's hashed name is tried only when
    // that one cannot be written.
    std::vector<std::string> places = {target + ".keldo-journal"};
    if (const std::string own = files.PrivateFolder(); !own.empty())
        places.push_back(PathJoin(own, HashName(files.FileNameKey(target))));
    return places;
}

std::string JournalWrite(platform::Files& files, const SaveJournal& journal) {
    const std::string bytes = JournalEncode(journal);
    int lastError = kErrPathAccess;
    for (const std::string& place : JournalPlaces(files, journal.target)) {
        const platform::SafeWriteOutcome written = platform::WriteFileWhole(files, place, bytes);
        // Only a record that fully replaced the place counts as written.
        if (written.result == platform::SafeWriteResult::Replaced) return place;
        // A partial file left behind would be taken for a record later, so it is deleted.
        if (written.result == platform::SafeWriteResult::FailedKept) DeleteRecord(files, written.keptAt);
        if (written.error) lastError = written.error;
    }
    // Thrown only when no place took the record, carrying the error of the last place that
    // reported one.
    throw KeldoError(lastError, "no place for the journal");
}

JournalState JournalCheck(platform::Files& files, const SaveJournal& journal) {
    platform::FileIdentity now;
    try {
        now = files.FileIdentify(journal.target);
    } catch (const KeldoError& e) {
        // A target that is gone was not left by the run; any other failure propagates.
        if (e.Number() == kErrFileNotFound) return JournalState::Changed;
        throw;
    }
    const std::uint64_t oldSize = journal.identity.size;
    // Another file under the name: the game saved a new one.
    if (!now.SameFile(journal.identity)) return JournalState::Changed;
    // The time stamp is not asked: it moves in steps coarse enough that a
    // game's write could leave it as the record has it. The bytes decide.

    // The run only ever grows the file, up to the end of its last range.
    std::uint64_t finalSize = oldSize;
    for (const auto& r : journal.ranges)
        if (r.length > 0) finalSize = std::max(finalSize, r.offset + r.length);
    // The file may not shrink below its old size or grow past the end of the last range that
    // writes.
    if (now.size < oldSize || now.size > finalSize) return JournalState::Changed;

    // Cut the file at every range's ends and at both sizes; within a piece the
    // same ranges cover every byte. Each byte must be its old value or one the
    // run writes there; bytes the growth added and no range covers are zeros.
    std::vector<std::uint64_t> cuts = {oldSize, now.size};
    for (const auto& r : journal.ranges) {
        if (r.length == 0) continue;
        cuts.push_back(r.offset);
        cuts.push_back(r.offset + r.length);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Finished needs the final size and, in the loop below, every covered byte equal to the last
    // covering range's value.
    bool allFinal = now.size == finalSize;
    const auto file = files.FileOpen(journal.target, platform::FileAccess::Read);
    std::vector<char> buf;
    std::vector<const SaveJournal::Range*> covering;
    // Cutting at oldSize keeps every piece wholly below or wholly above the old end, so
    // covering.front() is used only where a range covers the piece.
    for (std::size_t c = 0; c + 1 < cuts.size() && cuts[c] < now.size; ++c) {
        const std::uint64_t from = cuts[c], to = std::min(cuts[c + 1], now.size);
        covering.clear();
        for (const auto& r : journal.ranges)
            if (r.length > 0 && r.offset <= from && from < r.offset + r.length) covering.push_back(&r);
        // Untouched bytes below the old size may be anything the file held.
        if (covering.empty() && from < oldSize) continue;  // no byte of the run's there
        for (std::uint64_t at = from; at < to;) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kCheckBlock));
            buf.resize(count);
            // A short read means the file shrank while being checked.
            if (file->ReadAt(at, buf.data(), count) != count) return JournalState::Changed;
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint64_t o = at + k;
                const char v = buf[k];
                char old = 0;
                // Above the old size there is no old byte, so old stays 0 and an uncovered byte
                // must be zero, as the extension wrote it.
                if (o < oldSize) {
                    const SaveJournal::Range& first = *covering.front();
                    old = first.old[o - first.offset];
                }
                bool allowed = v == old;
                for (const SaveJournal::Range* r : covering)
                    allowed = allowed || v == r->value[(o - r->offset) % r->value.size()];
                if (!allowed) return JournalState::Changed;
                if (allFinal && !covering.empty()) {
                    const SaveJournal::Range& last = *covering.back();
                    // The last covering range is the latest in run order, whose bytes are the
                    // final ones.
                    allFinal = v == last.value[(o - last.offset) % last.value.size()];
                }
            }
            at += count;
        }
    }
    return allFinal ? JournalState::Finished : JournalState::Stopped;
}

void JournalRollBack(platform::Files& files, const std::string& journalPath, const SaveJournal& journal) {
    // The run cleared the read-only bit to write; a run stopped before that
    // left it set. Either way the bytes go back, then the word the file had
    // before the run, which the record keeps.
    const std::uint32_t attributes = files.FileAttributesGet(journal.target);
    const std::uint32_t writable = attributes & ~std::uint32_t{platform::kAttrReadOnly | platform::kAttrHidden};
    if (writable != attributes) files.FileAttributesSet(journal.target, writable);
    {
        // The block closes the file before the attributes are set back and the record deleted.
        const auto file = files.FileOpen(journal.target, platform::FileAccess::ReadWrite);
        // Last to first, so where ranges overlap the first range's old bytes are written last.
        for (auto r = journal.ranges.rbegin(); r != journal.ranges.rend(); ++r)
            if (!r->old.empty()) file->WriteAt(r->offset, r->old.data(), r->old.size());
        // Cuts off whatever the run appended past the old end.
        file->Truncate(journal.identity.size);
        file->Flush();
    }
    AttributesBack(files, journal);
    DeleteRecord(files, journalPath);
}

// Returns the state found, so the caller learns whether the file was rolled back, kept as finished
// or left alone.
JournalState JournalRecover(platform::Files& files, const std::string& journalPath, const SaveJournal& journal) {
    const JournalState state = JournalCheck(files, journal);
    switch (state) {
    case JournalState::Stopped: JournalRollBack(files, journalPath, journal); break;
    case JournalState::Finished:
        AttributesBack(files, journal);
        DeleteRecord(files, journalPath);
        break;
    case JournalState::Changed: DeleteRecord(files, journalPath); break;
    }
    return state;
}

}  // namespace keldo::EditEngine
