// The message digests a save file's checksum may be (MD5, SHA-1, SHA-256),
// from the system's own cryptography: libcrypto on Linux, BCrypt on Windows.
// A pure computation, so it is a function of the build, not a service.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace keldo::platform {

enum class DigestKind { Md5, Sha1, Sha256 };

// The digest's length in bytes: 16, 20 or 32.
std::size_t DigestLength(DigestKind kind);

// One digest computed over bytes that arrive in pieces.
class Digest {
public:
    virtual ~Digest() = default;
    virtual void Update(const std::uint8_t* bytes, std::size_t count) = 0;
    // The digest of everything given; the object is used up.
    virtual std::vector<std::uint8_t> Final() = 0;
};

// KeldoError 51 when the system cannot make one.
std::unique_ptr<Digest> DigestNew(DigestKind kind);

}  // namespace keldo::platform
