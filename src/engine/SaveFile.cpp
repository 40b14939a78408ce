#include "engine/SaveFile.h"

#include "base/Hex.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/KeldoError.h"
#include "base/Utf8.h"
#include "engine/EditEngine.h"
#include "engine/TimeStamp.h"

namespace keldo::EditEngine {
namespace {

// Large enough that a range fill or a checksum runs at the disk's pace (fewer
// calls), small enough to stay cheap and to be summed while still in the cache.
constexpr std::size_t kBlock = std::size_t{1} << 20;

std::uint64_t WidthMask(int width) { return width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1; }

// Sum of n bytes. The checksum of a large range reads every byte once, so
// summing must keep up with reading: 32 or 16 bytes an instruction where the
// processor can (AVX2; SSE2, which every x86-64 has), else eight at a time in
// 16-bit lanes (each lane takes at most 2 x 255 a word, so 128 words never
// overflow it).
std::uint64_t ByteSumPortable(const std::uint8_t* p, std::size_t n) {
    constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFull;
    std::uint64_t total = 0;
    std::size_t i = 0;
    while (i + 8 <= n) {
        const std::size_t stop = std::min(n, i + 8 * 128);
        std::uint64_t lanes = 0;
        for (; i + 8 <= stop; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            lanes += (word & kLow) + ((word >> 8) & kLow);
        }
        total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
    for (; i < n; ++i) total += p[i];
    return total;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::uint64_t ByteSumAvx2(const std::uint8_t* p, std::size_t n) {
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        a = _mm256_add_epi64(a, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), zero));
        b = _mm256_add_epi64(b, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), zero));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(a, b));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + ByteSumPortable(p + i, n - i);
}

std::uint64_t ByteSumSse2(const std::uint8_t* p, std::size_t n) {
    __m128i sums = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                                _mm_setzero_si128()));
    std::uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
    return halves[0] + halves[1] + ByteSumPortable(p + i, n - i);
}

std::uint64_t ByteSum(const std::uint8_t* p, std::size_t n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? ByteSumAvx2(p, n) : ByteSumSse2(p, n);
}
#else
std::uint64_t ByteSum(const std::uint8_t* p, std::size_t n) { return ByteSumPortable(p, n); }
#endif

// Sum of the plan's bytes at plan offsets [from, from + count): whole repetitions
// of the value, then what is left of one.
std::uint64_t PlannedSum(const WritePlan& plan, std::uint64_t from, std::uint64_t count) {
    const std::uint64_t n = plan.value.size();
    std::uint64_t whole = 0;
    for (const std::uint8_t b : plan.value) whole += b;
    std::uint64_t sum = (count / n) * whole;
    const std::uint64_t first = from % n;
    for (std::uint64_t k = 0; k < count % n; ++k) sum += plan.value[(first + k) % n];
    return sum;
}

}  // namespace

ChecksumField ChecksumFieldRead(std::string_view address, std::string_view width) {
    ChecksumField field;
    // Read exactly as a data line's START is read.
    if (address.find('>') != std::string_view::npos) throw KeldoError(kErrTypeMismatch, "not an address");
    field.address = DataLineRead(std::string(address) + "-00").start;
    const std::int32_t w = NumberToLong(width);
    if (w < 1 || w > 8) throw KeldoError(kErrInvalidArgument, "checksum width outside 1..8");
    field.width = w;
    return field;
}

std::string ChecksumText(std::uint64_t value, int width) {
    return hex::Number(value & WidthMask(width), 2 * width);
}

SaveFileSession::SaveFileSession(platform::Files& files, const std::string& path, platform::FileAccess access)
    : m_owned(files.FileOpen(path, access)), m_file(m_owned.get()) {}

std::uint64_t SaveFileSession::StoredSum(std::uint64_t offset, std::uint64_t count) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlock)));
    std::uint64_t sum = 0;
    while (count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buf.size()));
        const std::size_t got = m_file->ReadAt(offset, buf.data(), want);
        sum += ByteSum(buf.data(), got);
        if (got < want) break;  // the end of the file: nothing more is stored
        offset += want;
        count -= want;
    }
    return sum;
}

std::uint64_t SaveFileSession::ChecksumRead(const ChecksumField& field) {
    std::uint8_t bytes[8] = {};
    // A field past the end of the file reads as zeros.
    (void)m_file->ReadAt(field.address, bytes, static_cast<std::size_t>(field.width));
    std::uint64_t value = 0;
    for (int i = 0; i < field.width; ++i) value = (value << 8) | bytes[i];
    return value;
}

std::uint64_t SaveFileSession::ChecksumAfter(const ChecksumField& field, const std::vector<WritePlan>& plans) {
    // Cut the touched offsets into pieces at every plan's ends; within a piece
    // one plan, the last that covers it, decides the final bytes.
    std::vector<std::uint64_t> cuts;
    for (const WritePlan& p : plans) {
        if (p.length == 0) continue;
        cuts.push_back(p.start);
        cuts.push_back(p.start + p.length);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::uint64_t change = 0;  // modulo 2^64, which keeps every lower width exact
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const std::uint64_t from = cuts[c], to = cuts[c + 1];
        const WritePlan* last = nullptr;
        for (const WritePlan& p : plans)
            if (p.length > 0 && p.start <= from && from < p.start + p.length) last = &p;
        if (!last) continue;
        change += PlannedSum(*last, from - last->start, to - from);
        change -= StoredSum(from, to - from);
    }
    return (ChecksumRead(field) + change) & WidthMask(field.width);
}

void SaveFileSession::ChecksumWrite(const ChecksumField& field, std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < field.width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * (field.width - 1 - i)));
    m_touched = true;
    m_file->WriteAt(field.address, bytes, static_cast<std::size_t>(field.width));
}

void SaveFileSession::Write(const WritePlan& plan) {
    if (plan.length == 0) return;
    // Every block starts at a whole repetition, so one filled block serves all.
    const std::size_t n = plan.value.size();
    const std::size_t block = n >= kBlock ? n : kBlock - kBlock % n;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(plan.length, block)));
    plan.Fill(0, buf.data(), buf.size());
    m_touched = true;
    for (std::uint64_t done = 0; done < plan.length; done += buf.size()) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(plan.length - done, buf.size()));
        m_file->WriteAt(plan.start + done, buf.data(), count);
    }
}

bool SaveFileNameMatches(std::string_view path, std::string_view name) {
    auto folded = [name](std::string_view text) {
        std::string s = utf8::Upper(utf8::Right(text, utf8::Length(name)));
#ifndef _WIN32
        std::replace(s.begin(), s.end(), '\\', '/');
#endif
        return s;
    };
    return folded(path) == folded(name);
}

std::string FileTimeStamp(platform::Files& files, const std::string& path) {
    return TimeStampFormat(files.FileModifiedTime(path));
}

int SaveFileWrite(platform::Files& files, const std::string& path, const std::string& dataLine) {
    try {
        const WritePlan plan = WritePlanOf(dataLine);
        SaveFileSession file(files, path, platform::FileAccess::ReadWriteCreate);
        file.Write(plan);
        return 0;
    } catch (const KeldoError& e) {
        return e.Number();
    }
}

std::string ChecksumCompute(platform::Files& files, const std::string& path, const std::string& checksumAddress,
                            const std::string& checksumWidth, const std::string& dataLine) {
    try {
        const ChecksumField field = ChecksumFieldRead(checksumAddress, checksumWidth);
        const std::vector<WritePlan> plans{WritePlanOf(dataLine)};
        SaveFileSession file(files, path, platform::FileAccess::Read);
        return ChecksumText(file.ChecksumAfter(field, plans), field.width);
    } catch (const KeldoError& e) {
        return std::string(kErrorTextPrefix) + std::to_string(e.Number());
    }
}

}  // namespace keldo::EditEngine
