// MD5, SHA-1 and RC4 of the encrypted workbooks, from OpenSSL's libcrypto.
//
// RC4 lives in OpenSSL 3's legacy provider, and loading a provider into the
// process's default library context would stop the default provider from
// loading there implicitly, which the host (or another library in its
// process) may rely on. The algorithms are therefore fetched once from a
// library context of this library's own, with the default and legacy
// providers loaded into it, and shared by every thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The context types, declared as OpenSSL's headers declare them, so that
// users of these classes need not include those headers.
struct evp_md_ctx_st;
struct evp_cipher_ctx_st;

namespace tq {

constexpr size_t kMd5Bytes = 16;
constexpr size_t kSha1Bytes = 20;

enum class HashKind { kMd5, kSha1 };

// True when libcrypto gives all three algorithms (the legacy provider
// holding RC4 may be missing from an installation).
bool CryptoAvailable();

// A hash context kept for many short digests: most of a digest of a few
// bytes is the set-up of a context, not the hashing.
class Hasher {
public:
    explicit Hasher(HashKind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    bool Ok() const { return m_ctx != nullptr; }
    size_t Bytes() const { return m_kind == HashKind::kMd5 ? kMd5Bytes : kSha1Bytes; }
    // Starts a digest, adds data to it, and writes it to out[0, Bytes()).
    bool Start();
    bool Add(const void* data, size_t bytes);
    bool Finish(uint8_t* out);
    // All three at once.
    bool Digest(const void* data, size_t bytes, uint8_t* out);

private:
    HashKind m_kind;
    evp_md_ctx_st* m_ctx = nullptr;
};

// An RC4 key stream, re-keyed in place: one cipher context serves every
// 1024-byte block a thread deciphers.
class Rc4Stream {
public:
    Rc4Stream();
    ~Rc4Stream();
    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;

    bool Ok() const { return m_ctx != nullptr; }
    // Restarts the key stream with a key of 1 to 32 bytes.
    bool Key(const uint8_t* key, size_t bytes);
    // XORs data[0, bytes) with the next bytes of the key stream.
    bool Apply(uint8_t* data, size_t bytes);
    // Passes over the next bytes of the key stream.
    bool Skip(size_t bytes);

private:
    evp_cipher_ctx_st* m_ctx = nullptr;
    size_t m_keyBytes = 0;
};

// Compares two secrets in a time that does not depend on where they differ.
bool SecretsEqual(const void* a, const void* b, size_t bytes);

}  // namespace tq
