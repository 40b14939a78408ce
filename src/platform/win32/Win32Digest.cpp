// The digests on Windows: the system's Cryptography API: Next Generation.
#include <windows.h>
#include <bcrypt.h>

#include "base/KeldoError.h"
#include "platform/Digest.h"

namespace keldo::platform {
namespace {

// Maps a kind to its CNG algorithm name. Sha256, and any value outside the enum, fall through to
// SHA-256, which matches DigestLength's default of 32 bytes.
const wchar_t* Algorithm(DigestKind kind) {
    switch (kind) {
    case DigestKind::Md5: return BCRYPT_MD5_ALGORITHM;
    case DigestKind::Sha1: return BCRYPT_SHA1_ALGORITHM;
    case DigestKind::Sha256: break;
    }
    return BCRYPT_SHA256_ALGORITHM;
}

void Check(NTSTATUS status, const char* what) {
    // NTSTATUS values below zero are failures, and the status is carried in the exception.
    if (status < 0) throw KeldoError(kErrInternal, what, status);
}

class BcryptDigest final : public Digest {
public:
    explicit BcryptDigest(DigestKind kind) : m_length(DigestLength(kind)) {
        Check(::BCryptOpenAlgorithmProvider(&m_algorithm, Algorithm(kind), nullptr, 0), "digest provider");
        const NTSTATUS made = ::BCryptCreateHash(m_algorithm, &m_hash, nullptr, 0, nullptr, 0, 0);
        // The provider opened just before is closed here, because a constructor that throws never
        // runs the destructor.
        if (made < 0) {
            ::BCryptCloseAlgorithmProvider(m_algorithm, 0);
            Check(made, "digest");
        }
    }
    ~BcryptDigest() override {
        ::BCryptDestroyHash(m_hash);
        ::BCryptCloseAlgorithmProvider(m_algorithm, 0);
    }
    // Copying is refused so that two objects never destroy the same handles.
    BcryptDigest(const BcryptDigest&) = delete;
    BcryptDigest& operator=(const BcryptDigest&) = delete;

    void Update(const std::uint8_t* bytes, std::size_t count) override {
        // BCryptHashData takes at most 4 GiB a call.
        while (count > 0) {
            // Each call takes at most 0x40000000 bytes (1 GiB), so 3 GiB goes in three calls and
            // the ULONG cast stays in range.
            const ULONG piece = count > 0x40000000u ? 0x40000000u : static_cast<ULONG>(count);
            Check(::BCryptHashData(m_hash, const_cast<PUCHAR>(bytes), piece, 0), "digest update");
            bytes += piece;
            count -= piece;
        }
    }
    std::vector<std::uint8_t> Final() override {
        // Sized by DigestLength, for example 20 bytes for Sha1, which must equal the algorithm's
        // hash length for the finish call to succeed.
        std::vector<std::uint8_t> out(m_length);
        Check(::BCryptFinishHash(m_hash, out.data(), static_cast<ULONG>(out.size()), 0), "digest final");
        return out;
    }

private:
    BCRYPT_ALG_HANDLE m_algorithm = nullptr;
    BCRYPT_HASH_HANDLE m_hash = nullptr;
    std::size_t m_length;
};

}  // namespace

std::size_t DigestLength(DigestKind kind) {
    switch (kind) {
    case DigestKind::Md5: return 16;
    case DigestKind::Sha1: return 20;
    case DigestKind::Sha256: break;
    }
    return 32;
}

std::unique_ptr<Digest> DigestNew(DigestKind kind) { return std::make_unique<BcryptDigest>(kind); }

}  // namespace keldo::platform
