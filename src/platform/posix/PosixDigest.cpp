// The digests on Linux: OpenSSL's libcrypto, through its EVP interface.
#include <openssl/evp.h>

#include "base/KeldoError.h"
#include "platform/Digest.h"

namespace keldo::platform {
namespace {

// Md5 and Sha1 map to their own algorithms; Sha256, and any other kind value, falls through to
// SHA-256.
const EVP_MD* Algorithm(DigestKind kind) {
    switch (kind) {
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: break;
    }
    return EVP_sha256();
}

class EvpDigest final : public Digest {
public:
    explicit EvpDigest(DigestKind kind) : m_ctx(EVP_MD_CTX_new()) {
        // A context that cannot be made or started is freed before the throw, because the
        // destructor never runs for a constructor that throws; EVP_MD_CTX_free accepts null.
        if (!m_ctx || EVP_DigestInit_ex(m_ctx, Algorithm(kind), nullptr) != 1) {
            EVP_MD_CTX_free(m_ctx);
            throw KeldoError(kErrInternal, "no digest");
        }
    }
    ~EvpDigest() override { EVP_MD_CTX_free(m_ctx); }
    EvpDigest(const EvpDigest&) = delete;
    EvpDigest& operator=(const EvpDigest&) = delete;

    void Update(const std::uint8_t* bytes, std::size_t count) override {
        // A zero-length update is skipped, so bytes may be null when count is 0.
        if (count > 0 && EVP_DigestUpdate(m_ctx, bytes, count) != 1) throw KeldoError(kErrInternal, "digest update");
    }
    std::vector<std::uint8_t> Final() override {
        // The buffer starts at the largest digest size and shrinks to the length written: 32 bytes
        // for SHA-256.
        std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_ctx, out.data(), &length) != 1) throw KeldoError(kErrInternal, "digest final");
        out.resize(length);
        return out;
    }

private:
    EVP_MD_CTX* m_ctx;
};

}  // namespace

std::size_t DigestLength(DigestKind kind) {
    return static_cast<std::size_t>(EVP_MD_get_size(Algorithm(kind)));
}

std::unique_ptr<Digest> DigestNew(DigestKind kind) { return std::make_unique<EvpDigest>(kind); }

}  // namespace keldo::platform
