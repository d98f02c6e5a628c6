/*
 * Fetches MD5, SHA-1 and RC4 once, on first use, into a private OpenSSL context and puts them
 * behind small owning classes. Each hasher or key stream creates its own OpenSSL context in its
 * constructor; if that fails the pointer stays null and later operations report false. A digest
 * runs Start, Add as often as needed, then Finish. A key stream needs Key first, after which Apply
 * and Skip advance the same position.
 */
#include "excel/crypto_library.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>

namespace tq {

namespace {

// Fetched once, for the life of the process: the fetched algorithms are
// immutable and safe to share between threads, and a host that unloads the
// library takes the providers with it.
struct Library {
    OSSL_LIB_CTX* context = nullptr;
    EVP_MD* md5 = nullptr;
    EVP_MD* sha1 = nullptr;
    EVP_CIPHER* rc4 = nullptr;
    bool ok = false;

    Library() {
        context = OSSL_LIB_CTX_new();
        if (context == nullptr) return;
        // Both loads are explicit because a context with one provider loaded no longer falls back
        // to the default provider, which supplies the two digests.
        if (OSSL_PROVIDER_load(context, "default") == nullptr || OSSL_PROVIDER_load(context, "legacy") == nullptr)
            return;
        md5 = EVP_MD_fetch(context, "MD5", nullptr);
        sha1 = EVP_MD_fetch(context, "SHA1", nullptr);
        rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
        ok = md5 != nullptr && sha1 != nullptr && rc4 != nullptr;
    }
};

const Library& TheLibrary() {
    // The language runs this initialisation once even when threads race to it. A failed fetch is
    // remembered too and not tried again.
    static const Library library;
    return library;
}

}  // namespace

bool CryptoAvailable() { return TheLibrary().ok; }

Hasher::Hasher(HashKind kind) : m_kind(kind) {
    if (CryptoAvailable()) m_ctx = EVP_MD_CTX_new();
}

Hasher::~Hasher() { EVP_MD_CTX_free(m_ctx); }

bool Hasher::Start() {
    const Library& library = TheLibrary();
    return m_ctx != nullptr &&
           EVP_DigestInit_ex2(m_ctx, m_kind == HashKind::kMd5 ? library.md5 : library.sha1, nullptr) == 1;
}

bool Hasher::Add(const void* data, size_t bytes) { return m_ctx != nullptr && EVP_DigestUpdate(m_ctx, data, bytes) == 1; }

bool Hasher::Finish(uint8_t* out) {
    unsigned int written = 0;
    return m_ctx != nullptr && EVP_DigestFinal_ex(m_ctx, out, &written) == 1 && written == Bytes();
}

bool Hasher::Digest(const void* data, size_t bytes, uint8_t* out) { return Start() && Add(data, bytes) && Finish(out); }

Rc4Stream::Rc4Stream() {
    if (!CryptoAvailable()) return;
    m_ctx = EVP_CIPHER_CTX_new();
    // Selects the cipher without a key, so that Key can set the length before it hands over key
    // bytes.
    if (m_ctx != nullptr && EVP_EncryptInit_ex2(m_ctx, TheLibrary().rc4, nullptr, nullptr, nullptr) != 1) {
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
}

// Freeing the context clears the key schedule it holds.
Rc4Stream::~Rc4Stream() { EVP_CIPHER_CTX_free(m_ctx); }

bool Rc4Stream::Key(const uint8_t* key, size_t bytes) {
    if (m_ctx == nullptr || bytes == 0 || bytes > 32) return false;
    // The length is a property of the context, kept across re-keying.
    if (bytes != m_keyBytes) {
        if (EVP_CIPHER_CTX_set_key_length(m_ctx, static_cast<int>(bytes)) != 1) return false;
        m_keyBytes = bytes;
    }
    // The null cipher argument keeps RC4 selected; passing a key restarts the stream from its
    // first byte.
    return EVP_EncryptInit_ex2(m_ctx, nullptr, key, nullptr, nullptr) == 1;
}

bool Rc4Stream::Apply(uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        // OpenSSL takes lengths as int, so larger buffers go through in pieces; the key stream
        // runs on from one piece to the next.
        const int n = static_cast<int>(bytes < size_t{INT_MAX / 2} ? bytes : size_t{INT_MAX / 2});
        int written = 0;
        if (m_ctx == nullptr || EVP_EncryptUpdate(m_ctx, data, &written, data, n) != 1 || written != n) return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// Advances by enciphering throwaway bytes: Skip(600) applies 256, 256 and 88.
bool Rc4Stream::Skip(size_t bytes) {
    uint8_t scratch[256] = {};
    while (bytes > 0) {
        const size_t n = bytes < sizeof scratch ? bytes : sizeof scratch;
        if (!Apply(scratch, n)) return false;
        bytes -= n;
    }
    // Enciphering zeros leaves raw key stream in the buffer, hence a wipe that the compiler may
    // not drop.
    OPENSSL_cleanse(scratch, sizeof scratch);
    return true;
}

bool SecretsEqual(const void* a, const void* b, size_t bytes) { return CRYPTO_memcmp(a, b, bytes) == 0; }

}  // namespace tq
