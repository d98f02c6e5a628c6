// MD5, SHA-1 and RC4 of the encrypted workbooks, from nettle: a small
// library, so that a process that reads no encrypted workbook pays little for
// having it (OpenSSL's libcrypto, twice as fast at RC4, added 1.4 MiB to the
// resident memory of every import, encrypted or not).
#pragma once

#include <cstddef>
#include <cstdint>

#include <memory>

namespace tq {

constexpr size_t kMd5Bytes = 16;
constexpr size_t kSha1Bytes = 20;

enum class HashKind { kMd5, kSha1 };

// True when the crypto library gives all three algorithms (nettle always
// does; kept for the callers that fail cleanly where one is missing).
bool CryptoAvailable();

struct HashState;
struct Rc4State;

// A hash context kept for many short digests: most of a digest of a few
// bytes is the set-up of a context, not the hashing.
class Hasher {
public:
    explicit Hasher(HashKind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    bool Ok() const { return m_state != nullptr; }
    size_t Bytes() const { return m_kind == HashKind::kMd5 ? kMd5Bytes : kSha1Bytes; }
    // Starts a digest, adds data to it, and writes it to out[0, Bytes()).
    bool Start();
    bool Add(const void* data, size_t bytes);
    bool Finish(uint8_t* out);
    // All three at once.
    bool Digest(const void* data, size_t bytes, uint8_t* out);

private:
    HashKind m_kind;
    std::unique_ptr<HashState> m_state;
};

// An RC4 key stream, re-keyed in place: one cipher context serves every
// 1024-byte block a thread deciphers.
class Rc4Stream {
public:
    Rc4Stream();
    ~Rc4Stream();
    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;

    bool Ok() const { return m_state != nullptr; }
    // Restarts the key stream with a key of 1 to 32 bytes.
    bool Key(const uint8_t* key, size_t bytes);
    // XORs data[0, bytes) with the next bytes of the key stream.
    bool Apply(uint8_t* data, size_t bytes);
    // Passes over the next bytes of the key stream.
    bool Skip(size_t bytes);

private:
    std::unique_ptr<Rc4State> m_state;
    bool m_keyed = false;
};

// Compares two secrets in a time that does not depend on where they differ.
bool SecretsEqual(const void* a, const void* b, size_t bytes);

}  // namespace tq
