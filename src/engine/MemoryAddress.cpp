#include "engine/MemoryAddress.h"

#include <algorithm>
#include <utility>

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "base/Hex.h"
#include "engine/EditEngine.h"

namespace keldo::EditEngine {
namespace {

// Hexadecimal digits to a value of up to 64 bits: 13 for no digit or another
// character, 6 past 64 bits (leading zeros do not count).
std::uint64_t HexRead(std::string_view digits) {
    if (digits.empty()) throw KeldoError(kErrTypeMismatch, "empty address");
    std::uint64_t v = 0;
    for (char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0) throw KeldoError(kErrTypeMismatch, "address is not hexadecimal");
        if (v >> 60) throw KeldoError(kErrOverflow, "address past 64 bits");
        v = (v << 4) | static_cast<unsigned>(d);
    }
    return v;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
    if (a > ~0ull - b) throw KeldoError(kErrOverflow, "address past 64 bits");
    return a + b;
}

// A module's name written without quotes: no space and none of the marks of an address.
bool PlainNameCharacter(char c) {
    return c != ' ' && c != '\t' && c != '"' && c != '[' && c != ']' && c != '+';
}

std::string HexText(std::uint64_t v) { return hex::Number(v); }

}  // namespace

MemoryAddress MemoryAddressRead(std::string_view text) {
    MemoryAddress a;
    std::size_t pos = 0;
    // Every pair of brackets opens at the front: "[[" term ... "]" ... "]".
    std::size_t levels = 0;
    while (pos < text.size() && text[pos] == '[') ++levels, ++pos;
    // The innermost term.
    if (pos < text.size() && text[pos] == '"') {
        const std::size_t close = text.find('"', pos + 1);
        if (close == std::string_view::npos || close == pos + 1) throw KeldoError(kErrTypeMismatch, "no module name");
        a.base = MemoryAddress::Base::Module;
        a.module = std::string(text.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    } else {
        const std::size_t from = pos;
        while (pos < text.size() && PlainNameCharacter(text[pos])) ++pos;
        const std::string_view term = text.substr(from, pos - from);
        if (term.find('.') != std::string_view::npos) {
            a.base = MemoryAddress::Base::Module;
            a.module = std::string(term);
        } else {
            a.number = HexRead(term);
        }
    }
    a.offsets.assign(levels + 1, 0);
    for (std::size_t level = 0;; ++level) {
        while (pos < text.size() && text[pos] == '+') {
            const std::size_t from = ++pos;
            while (pos < text.size() && HexDigitValue(text[pos]) >= 0) ++pos;
            a.offsets[level] = Add(a.offsets[level], HexRead(text.substr(from, pos - from)));
        }
        if (level == levels) break;
        if (pos >= text.size() || text[pos] != ']') throw KeldoError(kErrTypeMismatch, "no closing bracket");
        ++pos;
    }
    if (pos != text.size()) throw KeldoError(kErrTypeMismatch, "not an address");
    // A fixed address is one number; it has to fit 64 bits as a whole.
    if (a.Fixed()) {
        a.number = Add(a.number, a.offsets[0]);
        a.offsets[0] = 0;
    }
    return a;
}

std::string MemoryAddressText(const MemoryAddress& a) {
    std::string s(a.PointerLevels(), '[');
    if (a.base == MemoryAddress::Base::Module) {
        const bool plain = a.module.find('.') != std::string::npos &&
                           std::all_of(a.module.begin(), a.module.end(), PlainNameCharacter) &&
                           a.module.find_first_of("->") == std::string::npos;
        // Appended piece by piece: GCC 12 at -O3 takes `"+" + temporary` for
        // an overlapping copy (-Wrestrict) and the Windows build stops there.
        if (!plain) s += '"';
        s += a.module;
        if (!plain) s += '"';
    } else {
        s += HexText(a.number);
    }
    for (std::size_t level = 0; level < a.offsets.size(); ++level) {
        if (level > 0) s += ']';
        if (a.offsets[level] != 0) {
            s += '+';
            s += HexText(a.offsets[level]);
        }
    }
    return s;
}

std::size_t MemoryLine::PointerLevels() const { return std::max(start.PointerLevels(), end.PointerLevels()); }

MemoryLine MemoryLineRead(std::string_view line) {
    // The marks count only outside brackets and quotes.
    std::size_t depth = 0, p = std::string_view::npos, g = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size() && p == std::string_view::npos; ++i) {
        const char c = line[i];
        if (quoted) {
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (depth > 0) --depth;
        } else if (depth == 0 && c == '-') {
            p = i;
        } else if (depth == 0 && c == '>' && g == std::string_view::npos) {
            g = i;
        }
    }
    if (p == std::string_view::npos) {
        if (line.find('-') == std::string_view::npos) throw KeldoError(kErrInvalidArgument, "data line without '-'");
        // Its only "-" is inside an unclosed bracket or quote.
        throw KeldoError(kErrTypeMismatch, "no address before the value mark");
    }
    if (g == std::string_view::npos && line.find('>', p) != std::string_view::npos)
        throw KeldoError(kErrInvalidArgument, "'>' after the value mark");
    MemoryLine m;
    if (g != std::string_view::npos) {
        m.start = MemoryAddressRead(line.substr(0, g));
        m.end = MemoryAddressRead(line.substr(g + 1, p - g - 1));
        m.range = true;
    } else {
        m.start = m.end = MemoryAddressRead(line.substr(0, p));
    }
    m.value = ValueBytesRead(line.substr(p + 1));
    return m;
}

WritePlan WritePlanOf(const MemoryLine& line) {
    WritePlan plan;
    plan.start = line.start.number;
    plan.value = line.value;
    plan.length = WriteLength(line.start.number, line.end.number, line.value.size());
    return plan;
}

bool ModuleNameMatches(const platform::ProcessModule& module, std::string_view name) {
    return utf8::Upper(platform::ProcessFileName(module.path)) == utf8::Upper(name);
}

void RangesReadEach(platform::ProcessMemory& process, const std::vector<platform::MemoryReadRange>& ranges,
                    std::vector<long>& errors) {
    errors.assign(ranges.size(), 0);
    std::vector<platform::MemoryReadRange> rest;
    for (std::size_t from = 0; from < ranges.size();) {
        if (from > 0) rest.assign(ranges.begin() + static_cast<std::ptrdiff_t>(from), ranges.end());
        const std::vector<platform::MemoryReadRange>& batch = from > 0 ? rest : ranges;
        try {
            process.ReadRanges(batch);
            return;
        } catch (const platform::MemoryRangeError& e) {
            const std::size_t failed = std::min(e.Range(), batch.size() - 1);
            // A range's error is the system's code; one without a code still failed.
            errors[from + failed] = e.SystemCode() != 0 ? e.SystemCode() : e.Number();
            from += failed + 1;
        }
    }
}

void RangesReadNear(platform::ProcessMemory& process, const std::vector<platform::MemoryReadRange>& ranges,
                    std::vector<long>& errors) {
    // Ranges that lie close together are read as one span, the gap with
    // them: a gap shorter than a page lies in the pages of the ranges around
    // it, so it can be read when they can. A system that reads range by range
    // (Windows) then makes one call for a block of lines or pointers instead
    // of one each. Where a span cannot be read, its ranges are read one by one.
    constexpr std::uint64_t kGapBytes = 256, kSpanBytes = 64 * 1024;
    struct Span {
        std::uint64_t address;
        std::size_t count;
        std::size_t first, last;  // its ranges, in address order
        std::size_t at;           // where its bytes lie in the buffer
    };
    std::vector<std::size_t> order(ranges.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranges[a].address < ranges[b].address; });
    std::vector<Span> spans;
    for (std::size_t o = 0; o < order.size(); ++o) {
        const platform::MemoryReadRange& r = ranges[order[o]];
        if (!spans.empty()) {
            Span& last = spans.back();
            const std::uint64_t end = last.address + last.count;
            if (r.address >= end && r.address - end <= kGapBytes && r.count <= kSpanBytes &&
                (r.address - last.address) + r.count <= kSpanBytes) {
                last.count = (r.address - last.address) + r.count;
                last.last = o;
                continue;
            }
        }
        spans.push_back({r.address, r.count, o, o, 0});
    }
    if (spans.size() == ranges.size()) return RangesReadEach(process, ranges, errors);
    std::size_t total = 0;
    for (Span& sp : spans) {
        sp.at = total;
        total += sp.count;
    }
    std::vector<std::uint8_t> buffer(total);
    std::vector<platform::MemoryReadRange> spanRanges;
    for (const Span& sp : spans) spanRanges.push_back({sp.address, buffer.data() + sp.at, sp.count});
    std::vector<long> spanErrors;
    RangesReadEach(process, spanRanges, spanErrors);
    errors.assign(ranges.size(), 0);
    std::vector<platform::MemoryReadRange> single;
    std::vector<std::size_t> singleIndex;
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const Span& sp = spans[k];
        for (std::size_t o = sp.first; o <= sp.last; ++o) {
            const platform::MemoryReadRange& r = ranges[order[o]];
            if (spanErrors[k] == 0) {
                std::copy_n(buffer.data() + sp.at + (r.address - sp.address), r.count, r.bytes);
            } else {
                single.push_back(r);
                singleIndex.push_back(order[o]);
            }
        }
    }
    if (single.empty()) return;
    std::vector<long> singleErrors;
    RangesReadEach(process, single, singleErrors);
    for (std::size_t k = 0; k < single.size(); ++k) errors[singleIndex[k]] = singleErrors[k];
}

namespace {

// One address being resolved: which line, START or END, and where it stands.
struct Pending {
    const MemoryAddress* address;
    std::size_t line;
    int which;  // 0 START, 1 END
    std::uint64_t value = 0;
    bool failed = false;
};

}  // namespace

AddressFailure MemoryLinesResolve(platform::ProcessMemory& process, const std::vector<MemoryLine>& lines,
                                  std::vector<WritePlan>& plans, ResolveDetail* detail) {
    std::vector<Pending> pending;
    bool modules = false;
    std::size_t levels = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const MemoryLine& l = lines[i];
        if (l.Fixed()) continue;
        pending.push_back({&l.start, i, 0});
        // END is START's address again unless the line has its own.
        if (l.range) pending.push_back({&l.end, i, 1});
        modules = modules || l.start.base == MemoryAddress::Base::Module || l.end.base == MemoryAddress::Base::Module;
        levels = std::max(levels, l.PointerLevels());
    }
    if (detail) {
        detail->steps.assign(lines.size(), {});
        detail->failures.clear();
    }
    std::vector<AddressFailure> failures;
    auto fail = [&](Pending& p, AddressFailure f) {
        p.failed = true;
        f.dataLine = static_cast<int>(p.line) + 1;
        f.end = p.which == 1;
        failures.push_back(std::move(f));
    };
    auto step = [&](const Pending& p, AddressStep s) {
        if (detail) detail->steps[p.line][static_cast<std::size_t>(p.which)].push_back(std::move(s));
    };

    // The base and its offset.
    std::vector<platform::ProcessModule> list;
    std::vector<std::string> listed;  // each module's file name in capitals
    long listError = 0;
    if (modules) {
        try {
            list = process.Modules();
        } catch (const KeldoError& e) {
            listError = e.SystemCode() != 0 ? e.SystemCode() : e.Number();
        }
        for (const platform::ProcessModule& m : list) listed.push_back(utf8::Upper(platform::ProcessFileName(m.path)));
    }
    for (Pending& p : pending) {
        const MemoryAddress& a = *p.address;
        std::uint64_t base = a.number;
        if (a.base == MemoryAddress::Base::Module) {
            if (listError != 0) {
                fail(p, {AddressFailure::Kind::ModuleList, 0, false, 0, a.module, 0, listError});
                continue;
            }
            const auto it = std::find(listed.begin(), listed.end(), utf8::Upper(a.module));
            if (it == listed.end()) {
                fail(p, {AddressFailure::Kind::ModuleMissing, 0, false, 0, a.module, 0, 0});
                continue;
            }
            base = list[static_cast<std::size_t>(it - listed.begin())].base;
            step(p, {AddressStep::Kind::Module, a.module, 0, base});
        }
        if (base > ~0ull - a.offsets[0]) {
            fail(p, {AddressFailure::Kind::PastTop, 0, false, 0, {}, 0, 0});
            continue;
        }
        p.value = base + a.offsets[0];
    }

    // The pointers, a level at a time: every place of the level read at once,
    // each place once however many lines follow it.
    const std::size_t width = levels > 0 ? (process.PointerWidth() == 4 ? 4u : 8u) : 8u;
    std::vector<std::pair<std::uint64_t, std::size_t>> places;  // (place, pending index)
    std::vector<std::uint8_t> bytes;
    std::vector<platform::MemoryReadRange> ranges;
    std::vector<long> errors;
    for (std::size_t level = 1; level <= levels; ++level) {
        places.clear();
        for (std::size_t k = 0; k < pending.size(); ++k)
            if (!pending[k].failed && pending[k].address->PointerLevels() >= level)
                places.emplace_back(pending[k].value, k);
        if (places.empty()) break;
        std::sort(places.begin(), places.end());
        std::vector<std::size_t> rangeOf(places.size());
        ranges.clear();
        for (std::size_t k = 0; k < places.size(); ++k) {
            if (k == 0 || places[k].first != places[k - 1].first) ranges.push_back({places[k].first, nullptr, width});
            rangeOf[k] = ranges.size() - 1;
        }
        bytes.assign(ranges.size() * width, 0);
        for (std::size_t r = 0; r < ranges.size(); ++r) ranges[r].bytes = bytes.data() + r * width;
        // A place that cannot be read fails its own lines only.
        RangesReadNear(process, ranges, errors);
        for (std::size_t k = 0; k < places.size(); ++k) {
            Pending& p = pending[places[k].second];
            const std::size_t r = rangeOf[k];
            const std::uint64_t at = places[k].first;
            if (errors[r] != 0) {
                fail(p, {AddressFailure::Kind::PointerUnreadable, 0, false, level, {}, at, errors[r]});
                continue;
            }
            std::uint64_t pointer = 0;
            for (std::size_t b = width; b-- > 0;) pointer = (pointer << 8) | bytes[r * width + b];
            step(p, {AddressStep::Kind::Pointer, {}, at, pointer});
            if (pointer == 0) {
                fail(p, {AddressFailure::Kind::PointerNull, 0, false, level, {}, at, 0});
                continue;
            }
            const std::uint64_t offset = p.address->offsets[level];
            if (pointer > ~0ull - offset) {
                fail(p, {AddressFailure::Kind::PastTop, 0, false, level, {}, at, 0});
                continue;
            }
            p.value = pointer + offset;
        }
    }

    // The lines whose addresses are known take them.
    for (std::size_t k = 0; k < pending.size();) {
        const std::size_t line = pending[k].line;
        bool failed = pending[k].failed;
        const std::uint64_t start = pending[k].value;
        std::uint64_t end = start;
        ++k;
        if (k < pending.size() && pending[k].line == line) {
            failed = failed || pending[k].failed;
            end = pending[k++].value;
        }
        if (failed) continue;
        WritePlan& plan = plans[line];
        plan.start = start;
        plan.length = WriteLength(start, end, plan.value.size());
    }
    if (failures.empty()) return {};
    std::stable_sort(failures.begin(), failures.end(), [](const AddressFailure& a, const AddressFailure& b) {
        return std::pair(a.dataLine, a.end) < std::pair(b.dataLine, b.end);
    });
    if (detail) detail->failures = failures;
    return failures.front();
}

}  // namespace keldo::EditEngine
