/*
 * Parses a FILEPASS body, turns a password into keys for the scheme found there, and deciphers
 * stream bytes with them. ParseFilePass fills a FilePassInfo; Open passes it to Derive, which sets
 * the key members, and then to Verify, which tests them against the stored verifier. For the RC4
 * schemes the password becomes a base, BlockKey hashes that base with a block number, and Rc4At
 * applies the resulting key stream. XOR instead uses a 16-byte array indexed by position. The
 * deciphering methods are const and keep their contexts local, so threads can share one cipher as
 * long as none changes its keys.
 */
#include "excel/encryption/file_cipher.h"

#include <algorithm>
#include <cstring>
#include <string.h>  // explicit_bzero

#include "excel/encryption/crypto_library.h"
#include "biff/le_reader.h"
#include "compat/utf8.h"

namespace tq {

const char kDefaultFilePassword[] = "VelvetSweatshop";

namespace {

// Tables of XOR obfuscation, as the Office document cryptography
// documentation gives them.
constexpr uint16_t kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                       0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
// Seven entries for each password byte, 15 * 7 = 105, one for each of its low seven bits.
constexpr uint16_t kXorMatrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
// Fills the array after the password; a one-byte password leaves 15 places and uses every entry.
constexpr uint8_t kPad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                              0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

constexpr uint32_t kAlgRc4 = 0x6801;
constexpr uint32_t kAlgSha1 = 0x8004;

// bits must be 1 to 7; 0x01 rotated by 1 gives 0x80.
inline uint8_t RotateRight(uint8_t v, int bits) {
    return static_cast<uint8_t>((v >> bits) | (v << (8 - bits)));
}

// XOR obfuscation works on 8-bit passwords: each UTF-16 unit gives its low
// byte, or its high byte when the low one is 0.
size_t XorPasswordBytes(const char16_t* password, size_t units, uint8_t* out) {
    for (size_t i = 0; i < units; ++i) {
        const uint8_t low = static_cast<uint8_t>(password[i] & 0xFF);
        out[i] = low != 0 ? low : static_cast<uint8_t>(password[i] >> 8);
    }
    return units;
}

// The length picks the starting value, so it must be 1 to 15; Derive refuses other lengths before
// it calls this.
uint16_t XorKeyOf(const uint8_t* password, size_t length) {
    uint16_t key = kInitialCode[length - 1];
    // Starts at the last matrix entry, 104, and walks down as the password is read from its last
    // byte, so the last byte uses the last seven entries whatever the length.
    int element = 0x68;
    for (size_t i = length; i-- > 0;) {
        uint8_t c = password[i];
        for (int bit = 0; bit < 7; ++bit, --element) {
            // Bit 6 is tested first and the lower ones are shifted up to it; the byte's top bit
            // has no effect on the key.
            if (c & 0x40) key ^= kXorMatrix[element];
            c = static_cast<uint8_t>(c << 1);
        }
    }
    return key;
}

uint16_t XorVerifierOf(const uint8_t* password, size_t length) {
    uint16_t verifier = 0;
    // The password's bytes from the last, then its length.
    for (size_t i = length + 1; i-- > 0;) {
        const uint8_t byte = i == 0 ? static_cast<uint8_t>(length) : password[i - 1];
        // Rotates a 15-bit value left by one: bit 14 comes back as bit 0, so 0x4001 becomes 0x0003
        // before the byte is mixed in.
        const uint16_t carry = (verifier & 0x4000) ? 1 : 0;
        verifier = static_cast<uint16_t>((((verifier << 1) & 0x7FFF) | carry) ^ byte);
    }
    return static_cast<uint16_t>(verifier ^ 0xCE4B);
}

// Position i of the array: the password's byte i, or the pad after it,
// mixed with the key's low byte at even and its high byte at odd positions.
void XorArrayOf(const uint8_t* password, size_t length, uint16_t key, uint8_t* array) {
    for (size_t i = 0; i < 16; ++i) {
        // With a 3-byte password, positions 3 to 15 take kPad[0] to kPad[12].
        const uint8_t source = i < length ? password[i] : kPad[i - length];
        const uint8_t keyByte = static_cast<uint8_t>((i & 1) ? key >> 8 : key & 0xFF);
        array[i] = RotateRight(static_cast<uint8_t>(source ^ keyByte), 1);
    }
}

void Utf16LE(const char16_t* password, size_t units, uint8_t* out) {
    for (size_t i = 0; i < units; ++i) {
        out[2 * i] = static_cast<uint8_t>(password[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(password[i] >> 8);
    }
}

// Writes only the low four bytes of the value, lowest first: 0x0102 gives 02 01 00 00.
void PutLE32(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

int32_t Damaged(FilePassInfo& info) {
    info.scheme = tqCipherDamaged;
    return info.scheme;
}

// Expects the reader just after the version numbers. The salt and verifier are copied only once
// every part has been read and checked, so a damaged record leaves none in info.
int32_t ParseCryptoApi(LEReader& reader, FilePassInfo& info) {
    uint32_t flags = 0, headerSize = 0;
    if (!reader.U32(flags) || !reader.U32(headerSize)) return Damaged(info);
    // The header: flags, size extra, algorithm, hash algorithm, key size,
    // provider type, two reserved words, then the provider's name (UTF-16,
    // NUL-terminated) to the end of the header.
    constexpr uint32_t kFixedHeader = 32;
    // Tested before the header is read, so the five fields below, 20 bytes, lie inside it and
    // their reads need no check.
    if (headerSize < kFixedHeader || !reader.Has(headerSize)) return Damaged(info);
    const char* header = reader.Current();
    LEReader fields(header, headerSize);
    uint32_t headerFlags = 0, sizeExtra = 0, algorithm = 0, hash = 0, keyBits = 0;
    fields.U32(headerFlags);
    fields.U32(sizeExtra);
    fields.U32(algorithm);
    fields.U32(hash);
    fields.U32(keyBits);
    // The provider's name is not needed to decipher, only to lie within
    // the header: its units come in pairs of bytes.
    if ((headerSize - kFixedHeader) % 2 != 0) return Damaged(info);
    // An algorithm of 0 is taken as RC4, and a hash of 0 as SHA-1.
    if (algorithm != 0 && algorithm != kAlgRc4) return Damaged(info);
    if (hash != 0 && hash != kAlgSha1) return Damaged(info);
    // A key size of 0 counts as 40 bits. The range test after it keeps the key to 5 to 16 whole
    // bytes, which a 20-byte SHA-1 digest can supply.
    if (keyBits == 0) keyBits = 40;
    if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0) return Damaged(info);
    // The fields were read through a separate reader, so this one still has to pass the whole
    // header, provider name included.
    reader.Skip(headerSize);

    uint32_t saltSize = 0;
    const char* salt = nullptr;
    const char* verifier = nullptr;
    const char* verifierHash = nullptr;
    uint32_t hashSize = 0;
    // Only the exact sizes pass, 16 and 20, which match info's arrays and keep the copies below in
    // bounds.
    if (!reader.U32(saltSize) || saltSize != 16 || !reader.Bytes(16, salt) || !reader.Bytes(16, verifier) ||
        !reader.U32(hashSize) || hashSize != 20 || !reader.Bytes(20, verifierHash))
        return Damaged(info);
    std::memcpy(info.salt, salt, 16);
    std::memcpy(info.encryptedVerifier, verifier, 16);
    std::memcpy(info.encryptedVerifierHash, verifierHash, 20);
    info.verifierHashSize = hashSize;
    info.keyBits = keyBits;
    info.scheme = tqCipherCryptoApi;
    return info.scheme;
}

}  // namespace

void WipeSecret(void* data, size_t bytes) {
    if (data != nullptr && bytes != 0) explicit_bzero(data, bytes);
}

size_t PasswordToUtf16(const char* utf8, size_t bytes, char16_t* out) {
    // This call has no buffer and only counts, so a password that is too long writes nothing to
    // out. The 256 returned for it is over the limit of each scheme, and Derive refuses it.
    const size_t units = Utf8ToUtf16(utf8, bytes, nullptr, 0);
    if (units > kMaxRc4Password) return kMaxRc4Password + 1;
    Utf8ToUtf16(utf8, bytes, out, kMaxRc4Password + 1);
    return units;
}

int32_t ParseFilePass(const char* body, size_t length, bool biff8, FilePassInfo& info) {
    // Clears what an earlier record left, so a failed parse keeps no old salt or key.
    info = FilePassInfo();
    LEReader reader(body, length);
    if (!biff8) {
        if (!reader.U16(info.xorKey) || !reader.U16(info.xorVerifier)) return Damaged(info);
        info.scheme = tqCipherXor;
        return info.scheme;
    }
    uint16_t type = 0;
    if (!reader.U16(type)) return Damaged(info);
    if (type == 0) {
        if (!reader.U16(info.xorKey) || !reader.U16(info.xorVerifier)) return Damaged(info);
        info.scheme = tqCipherXor;
        return info.scheme;
    }
    if (type != 1 || !reader.U16(info.versionMajor) || !reader.U16(info.versionMinor)) return Damaged(info);
    if (info.versionMajor == 1 && info.versionMinor == 1) {
        const char* salt = nullptr;
        const char* verifier = nullptr;
        const char* verifierHash = nullptr;
        if (!reader.Bytes(16, salt) || !reader.Bytes(16, verifier) || !reader.Bytes(16, verifierHash))
            return Damaged(info);
        std::memcpy(info.salt, salt, 16);
        std::memcpy(info.encryptedVerifier, verifier, 16);
        std::memcpy(info.encryptedVerifierHash, verifierHash, 16);
        info.verifierHashSize = 16;
        info.keyBits = 40;
        info.scheme = tqCipherRc4;
        return info.scheme;
    }
    // The minor version must be 2 and the major 2 to 4: 3.2 goes on, while 1.2 and 4.3 count as
    // damaged.
    if (info.versionMinor == 2 && info.versionMajor >= 2 && info.versionMajor <= 4)
        return ParseCryptoApi(reader, info);
    return Damaged(info);
}

FileCipher::~FileCipher() { Wipe(); }

void FileCipher::Wipe() {
    WipeSecret(m_xorArray, sizeof m_xorArray);
    m_xorKey = m_xorVerifier = 0;
    WipeSecret(m_base, sizeof m_base);
    m_scheme = tqCipherNone;
}

bool FileCipher::Open(const FilePassInfo& info, const char16_t* password, size_t units) {
    if (Derive(info, password, units) && Verify(info)) return true;
    // Derive may have succeeded before Verify failed, so the keys of a wrong password are cleared
    // here.
    Wipe();
    return false;
}

bool FileCipher::Derive(const FilePassInfo& info, const char16_t* password, size_t units) {
    // Old keys go first, so the early returns below leave a cipher with no scheme.
    Wipe();
    if (info.scheme == tqCipherXor) {
        // An empty password is refused because XorKeyOf indexes by length - 1; the RC4 schemes
        // accept one and hash zero bytes for it.
        if (units == 0 || units > kMaxXorPassword) return false;
        uint8_t bytes[kMaxXorPassword];
        XorPasswordBytes(password, units, bytes);
        m_xorKey = XorKeyOf(bytes, units);
        m_xorVerifier = XorVerifierOf(bytes, units);
        XorArrayOf(bytes, units, m_xorKey, m_xorArray);
        WipeSecret(bytes, sizeof bytes);
        m_scheme = tqCipherXor;
        return true;
    }
    if (info.scheme != tqCipherRc4 && info.scheme != tqCipherCryptoApi) return false;
    if (units > kMaxRc4Password) return false;

    uint8_t wide[2 * kMaxRc4Password];
    Utf16LE(password, units, wide);
    bool derived = false;
    if (info.scheme == tqCipherRc4) {
        // MD5 of the password, its first 5 bytes and the salt 16 times over,
        // MD5 of that: its first 5 bytes are the base of every block's key.
        Hasher md5(HashKind::kMd5);
        uint8_t first[kMd5Bytes], second[kMd5Bytes];
        derived = md5.Digest(wide, 2 * units, first) && md5.Start();
        // Adds 16 * (5 + 16) = 336 bytes, and stops at the first failure.
        for (int i = 0; derived && i < 16; ++i) derived = md5.Add(first, 5) && md5.Add(info.salt, 16);
        derived = derived && md5.Finish(second);
        std::memcpy(m_base, second, 5);
        m_baseBytes = 5;
        // The RC4 key is the whole 16-byte digest that BlockKey makes from the 5-byte base;
        // info.keyBits plays no part in this scheme.
        m_keyBytes = kMd5Bytes;
        WipeSecret(first, sizeof first);
        WipeSecret(second, sizeof second);
    } else {
        Hasher sha(HashKind::kSha1);
        derived = sha.Start() && sha.Add(info.salt, 16) && sha.Add(wide, 2 * units) && sha.Finish(m_base);
        m_baseBytes = kSha1Bytes;
        m_keyBytes = info.keyBits / 8;
    }
    WipeSecret(wide, sizeof wide);
    if (!derived) {
        Wipe();
        return false;
    }
    // Set last, so the scheme names only keys that were fully derived.
    m_scheme = info.scheme;
    return true;
}

bool FileCipher::Verify(const FilePassInfo& info) const {
    if (m_scheme != info.scheme) return false;
    if (m_scheme == tqCipherXor) return m_xorKey == info.xorKey && m_xorVerifier == info.xorVerifier;
    // The verifier and its hash follow each other in block 0's key stream.
    uint8_t stream[kCipherBlock];
    uint8_t verifier[16], hash[20], expected[20];
    Hasher hasher(m_scheme == tqCipherRc4 ? HashKind::kMd5 : HashKind::kSha1);
    bool opens = BlockKeyStream(0, stream);
    if (opens) {
        // Stream bytes 0 to 15 cover the verifier; the hash takes 16 to 31 for MD5, or 16 to 35
        // for SHA-1.
        for (size_t i = 0; i < 16; ++i) verifier[i] = info.encryptedVerifier[i] ^ stream[i];
        for (size_t i = 0; i < info.verifierHashSize; ++i)
            hash[i] = info.encryptedVerifierHash[i] ^ stream[16 + i];
        // The password is right when the deciphered verifier hashes to the deciphered hash.
        opens = hasher.Digest(verifier, 16, expected) && SecretsEqual(hash, expected, info.verifierHashSize);
    }
    WipeSecret(stream, sizeof stream);
    WipeSecret(verifier, sizeof verifier);
    WipeSecret(hash, sizeof hash);
    WipeSecret(expected, sizeof expected);
    return opens;
}

// The RC4 key of one 1024-byte block: a hash of the password's base and
// the block number.
bool FileCipher::BlockKey(uint64_t block, Hasher& hash, Rc4Stream& rc4) const {
    // Room for the longer case, a 20-byte base and 4 bytes of block number; the MD5 scheme fills 9
    // of the 24.
    uint8_t input[sizeof m_base + 4];
    std::memcpy(input, m_base, m_baseBytes);
    PutLE32(input + m_baseBytes, block);
    uint8_t key[kSha1Bytes] = {};
    // The cipher key is the first keyBytes of the digest: all 16 of an MD5, or 7 of a SHA-1 for a
    // 56-bit key.
    size_t keyBytes = m_keyBytes;
    bool keyed = hash.Digest(input, m_baseBytes + 4, key);
    // CryptoAPI's 40-bit key is used as 128 bits, the last 88 of them zero.
    if (m_scheme == tqCipherCryptoApi && keyBytes == 5) {
        std::memset(key + 5, 0, 11);
        keyBytes = 16;
    }
    keyed = keyed && rc4.Key(key, keyBytes);
    WipeSecret(input, sizeof input);
    WipeSecret(key, sizeof key);
    return keyed;
}

bool FileCipher::BlockKeyStream(uint64_t block, uint8_t* out) const {
    // XOR with zeros leaves the key stream itself, so the buffer must be cleared first.
    std::memset(out, 0, kCipherBlock);
    return Rc4At(block * kCipherBlock, out, kCipherBlock);
}

bool FileCipher::Rc4At(uint64_t pos, uint8_t* data, size_t length) const {
    if (length == 0) return true;
    Hasher hash(m_scheme == tqCipherRc4 ? HashKind::kMd5 : HashKind::kSha1);
    Rc4Stream rc4;
    while (length > 0) {
        // A range may start inside a block and cross into the next. For pos 1000 and length 100,
        // the first round passes over 1000 bytes and does 24, and the second does 76 from the
        // start of block 1.
        const size_t offset = static_cast<size_t>(pos % kCipherBlock);
        const size_t n = std::min(length, kCipherBlock - offset);
        // The key stream of the block's bytes before `pos` is passed over.
        if (!BlockKey(pos / kCipherBlock, hash, rc4) || !rc4.Skip(offset) || !rc4.Apply(data, n)) return false;
        pos += n;
        data += n;
        length -= n;
    }
    return true;
}

void FileCipher::Deobfuscate(uint64_t pos, uint8_t* data, size_t length, uint16_t recordLength) const {
    // Uses the whole record's length, not this piece's, so a body can be done in parts. For pos
    // 100 and recordLength 20 it starts at 120 % 16 = 8.
    size_t index = static_cast<size_t>((pos + recordLength) % 16);
    for (size_t i = 0; i < length; ++i) {
        data[i] = RotateRight(static_cast<uint8_t>(data[i] ^ m_xorArray[index]), 5);
        index = (index + 1) & 15;
    }
}

void FileCipher::Obfuscate(uint64_t pos, uint8_t* data, size_t length, uint16_t recordLength) const {
    size_t index = static_cast<size_t>((pos + recordLength) % 16);
    for (size_t i = 0; i < length; ++i) {
        data[i] = static_cast<uint8_t>(RotateRight(data[i], 3) ^ m_xorArray[index]);
        index = (index + 1) & 15;
    }
}

}  // namespace tq
