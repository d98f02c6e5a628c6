/*
 * Builds the encryption parts of a test workbook stream: the FILEPASS body against which a
 * password is checked, and the enciphering in place of the records behind it. Both entry points
 * turn the CipherChoice into scheme parameters with the same fixed salt and derive a FileCipher
 * anew, so a body and a stream made from equal choices share one key. EncipherStream needs every
 * record at its final place and length, because the key stream is chosen by stream position.
 */
#include "support/biff_cipher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "excel/encryption/crypto_library.h"
#include "excel/encryption/file_cipher.h"
#include "support/biff_writer.h"

namespace tqtest {

namespace {

// Fixed, so that fixtures are the same from run to run.
const uint8_t kSalt[16] = {0x5A, 0x17, 0x9C, 0x03, 0xE8, 0x41, 0x7F, 0xB2,
                           0x2D, 0x90, 0x66, 0x0B, 0xC4, 0x38, 0xF1, 0x8E};
const uint8_t kVerifier[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
const char16_t kProvider[] = u"Microsoft Enhanced Cryptographic Provider v1.0";

tq::FilePassInfo InfoFor(const CipherChoice& choice) {
    tq::FilePassInfo info;
    switch (choice.cipher) {
        case Cipher::kXor: info.scheme = tqCipherXor; break;
        case Cipher::kRc4: info.scheme = tqCipherRc4; info.keyBits = 40; break;
        case Cipher::kCryptoApi: info.scheme = tqCipherCryptoApi; info.keyBits = choice.keyBits; break;
    }
    std::memcpy(info.salt, kSalt, 16);
    return info;
}

// A password the cipher refuses becomes an exception, so no caller goes on with a cipher that has
// no key.
void Derive(const CipherChoice& choice, tq::FileCipher& cipher) {
    const std::u16string password = Utf8ToUtf16(choice.password);
    if (!cipher.Derive(InfoFor(choice), password.data(), password.size()))
        throw std::invalid_argument("a password the scheme cannot take");
}

bool InClear(uint16_t id) {
    switch (id) {
        case 0x0809: case 0x002F: case 0x00E1: case 0x0195: case 0x0194: case 0x0196: case 0x0138:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string FilePassBody(const CipherChoice& choice, int biff) {
    if (biff != 8 && choice.cipher != Cipher::kXor) throw std::invalid_argument("BIFF5 knows only XOR obfuscation");
    tq::FileCipher cipher;
    Derive(choice, cipher);
    Body b;
    if (choice.cipher == Cipher::kXor) {
        // BIFF8 has a 16-bit zero ahead of the key and verifier; BIFF5 has just those 4 bytes.
        if (biff == 8) b.u16(0);
        return b.u16(cipher.XorKey()).u16(cipher.XorVerifier());
    }
    uint8_t stream[tq::kCipherBlock];
    uint8_t hash[20] = {};
    tq::Hasher hasher(choice.cipher == Cipher::kRc4 ? tq::HashKind::kMd5 : tq::HashKind::kSha1);
    const size_t hashSize = hasher.Bytes();
    if (!cipher.BlockKeyStream(0, stream) || !hasher.Digest(kVerifier, 16, hash))
        throw std::runtime_error("the crypto library failed");
    // Verifier and hash use one run of block 0's key stream: the verifier takes bytes 0 to 15, the
    // hash goes on at 16, up to 31 for MD5 or 35 for SHA-1.
    std::string verifier, verifierHash;
    for (size_t i = 0; i < 16; ++i) verifier += static_cast<char>(kVerifier[i] ^ stream[i]);
    for (size_t i = 0; i < hashSize; ++i) verifierHash += static_cast<char>(hash[i] ^ stream[16 + i]);
    const std::string salt(reinterpret_cast<const char*>(kSalt), 16);
    if (choice.cipher == Cipher::kRc4) return b.u16(1).u16(1).u16(1).bytes(salt).bytes(verifier).bytes(verifierHash);

    Body provider;
    for (const char16_t* c = kProvider; *c; ++c) provider.u16(*c);
    provider.u16(0);
    Body header;
    header.u32(0x04).u32(0).u32(0x6801).u32(0x8004).u32(choice.keyBits).u32(1).u32(0).u32(0).bytes(provider);
    b.u16(1).u16(choice.versionMajor).u16(2).u32(0x04).u32(static_cast<uint32_t>(header.size())).bytes(header);
    return b.u32(16).bytes(salt).bytes(verifier).u32(20).bytes(verifierHash);
}

void EncipherStream(std::string& stream, size_t from, const CipherChoice& choice, int biff) {
    (void)biff;
    tq::FileCipher cipher;
    Derive(choice, cipher);
    uint8_t keyStream[tq::kCipherBlock];
    uint64_t keyBlock = UINT64_MAX;
    auto* bytes = reinterpret_cast<uint8_t*>(&stream[0]);
    size_t pos = from;
    while (pos + 4 <= stream.size()) {
        const uint16_t id = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
        const uint16_t length = static_cast<uint16_t>(bytes[pos + 2] | bytes[pos + 3] << 8);
        const size_t body = pos + 4;
        const size_t end = std::min(stream.size(), body + length);
        // A clear record gets start equal to end, so neither branch below touches it. For 0x0085
        // the first 4 bytes are skipped, or fewer if the body is shorter.
        size_t start = InClear(id) ? end : body + (id == 0x0085 ? std::min<size_t>(4, length) : 0);
        if (choice.cipher == Cipher::kXor) {
            if (start < end) cipher.Obfuscate(start, bytes + start, end - start, length);
        } else {
            for (; start < end; ++start) {
                // The key stream is indexed by absolute position, so headers and clear bytes use
                // it up too. UINT64_MAX equals no real block number, which makes the first
                // enciphered byte fetch its block.
                if (start / tq::kCipherBlock != keyBlock) {
                    keyBlock = start / tq::kCipherBlock;
                    if (!cipher.BlockKeyStream(keyBlock, keyStream)) throw std::runtime_error("the crypto library failed");
                }
                bytes[start] ^= keyStream[start % tq::kCipherBlock];
            }
        }
        // Steps by the declared length, not by `end`, so a cut-off last body ends the loop.
        pos = body + length;
    }
}

}  // namespace tqtest
