/*
 * Wraps nettle's MD5, SHA-1 and RC4 contexts in two classes that report a failure, such as no
 * memory for the context, as false. Each object allocates its context once, in its constructor, so
 * Start or Key can begin again without a new allocation. A digest runs through Start, Add and
 * Finish in that order, and a key stream needs a successful Key before Apply or Skip.
 */
#include "excel/encryption/crypto_library.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/memops.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <new>

namespace tq {

struct HashState {
    union {
        md5_ctx md5;
        sha1_ctx sha1;
    };
};

struct Rc4State {
    arcfour_ctx ctx;
};

bool CryptoAvailable() { return true; }

Hasher::Hasher(HashKind kind) : m_kind(kind), m_state(new (std::nothrow) HashState) {}

// Defined here, where HashState is complete, because unique_ptr needs the full type to delete it.
Hasher::~Hasher() = default;

bool Hasher::Start() {
    if (!m_state) return false;
    if (m_kind == HashKind::kMd5)
        md5_init(&m_state->md5);
    else
        sha1_init(&m_state->sha1);
    return true;
}

bool Hasher::Add(const void* data, size_t bytes) {
    if (!m_state) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    if (m_kind == HashKind::kMd5)
        md5_update(&m_state->md5, bytes, p);
    else
        sha1_update(&m_state->sha1, bytes, p);
    return true;
}

bool Hasher::Finish(uint8_t* out) {
    if (!m_state) return false;
    if (m_kind == HashKind::kMd5)
        md5_digest(&m_state->md5, kMd5Bytes, out);
    else
        sha1_digest(&m_state->sha1, kSha1Bytes, out);
    return true;
}

bool Hasher::Digest(const void* data, size_t bytes, uint8_t* out) { return Start() && Add(data, bytes) && Finish(out); }

Rc4Stream::Rc4Stream() : m_state(new (std::nothrow) Rc4State) {}

Rc4Stream::~Rc4Stream() {
    // The key schedule is the key in another form.
    if (m_state) std::fill_n(reinterpret_cast<volatile uint8_t*>(m_state.get()), sizeof(Rc4State), uint8_t{0});
}

bool Rc4Stream::Key(const uint8_t* key, size_t bytes) {
    // Checked before the context is touched, so a refused key leaves an earlier key stream in
    // force.
    if (!m_state || bytes < ARCFOUR_MIN_KEY_SIZE || bytes > ARCFOUR_MAX_KEY_SIZE) return false;
    arcfour_set_key(&m_state->ctx, bytes, key);
    m_keyed = true;
    return true;
}

bool Rc4Stream::Apply(uint8_t* data, size_t bytes) {
    if (!m_state || !m_keyed) return false;
    arcfour_crypt(&m_state->ctx, bytes, data, data);
    return true;
}

bool Rc4Stream::Skip(size_t bytes) {
    if (!m_state || !m_keyed) return false;
    uint8_t scratch[256] = {};
    while (bytes > 0) {
        // RC4 cannot jump ahead, so the bytes are generated and dropped: 600 takes 256, 256 and
        // 88.
        const size_t take = std::min(bytes, sizeof scratch);
        arcfour_crypt(&m_state->ctx, take, scratch, scratch);
        bytes -= take;
    }
    return true;
}

// memeql_sec gives non-zero for equal, the reverse of memcmp.
bool SecretsEqual(const void* a, const void* b, size_t bytes) { return memeql_sec(a, b, bytes) != 0; }

}  // namespace tq
