// The "password to open" of a workbook: what its FILEPASS record says, the
// check of a password against the record's verifier, and the key stream
// that deciphers a record body at its place in the workbook stream.
//
// Three schemes: XOR obfuscation (BIFF5's 4-byte record and BIFF8 type 0),
// RC4 with an MD5-derived 40-bit key (type 1, version 1.1) and RC4 with a
// SHA-1-derived key of 40 to 128 bits (type 1, versions 2.2, 3.2 and 4.2,
// "CryptoAPI"). Both RC4 schemes take a new key for every 1024-byte block of
// the stream, so a body deciphers from its absolute stream position alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarquell/TQ_ExcelFilter.h"

namespace tq {

class Hasher;
class Rc4Stream;

// The password an application that writes a workbook with a protected
// structure encrypts it with, and opens it with again without asking.
extern const char kDefaultFilePassword[];

// Longest passwords the schemes take (characters: bytes for XOR, UTF-16
// units for RC4); a longer one never opens a workbook.
constexpr size_t kMaxXorPassword = 15;
constexpr size_t kMaxRc4Password = 255;

// The RC4 schemes re-key at every multiple of this stream position.
constexpr size_t kCipherBlock = 1024;

// What a FILEPASS body holds, checked against its length and the ranges the
// format allows. scheme is tqCipherDamaged when the body is cut short, of an
// unknown type or version, has a key size outside 40-128 bits (or not a
// whole number of bytes), or sizes that run past the record.
struct FilePassInfo {
    int32_t scheme = tqCipherNone;
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    uint32_t keyBits = 0;
    // XOR: the obfuscation key and the password's verifier.
    uint16_t xorKey = 0;
    uint16_t xorVerifier = 0;
    // RC4 and CryptoAPI.
    uint8_t salt[16] = {};
    uint8_t encryptedVerifier[16] = {};
    uint8_t encryptedVerifierHash[20] = {};
    uint32_t verifierHashSize = 0;
};

// Reads a FILEPASS body; `biff8` picks the layout (BIFF5 has only XOR's
// key and verifier). Returns info.scheme.
int32_t ParseFilePass(const char* body, size_t length, bool biff8, FilePassInfo& info);

// The keys of one workbook, once a password has passed the verifier. It
// holds no password; its key material is wiped when it is destroyed.
class FileCipher {
public:
    FileCipher() = default;
    FileCipher(const FileCipher&) = delete;
    FileCipher& operator=(const FileCipher&) = delete;
    ~FileCipher();

    // Derives the keys from a UTF-16 password and checks them against the
    // record's verifier; true when the password opens the workbook. The RC4
    // schemes fail (as for a wrong password) when the crypto library lacks RC4.
    bool Open(const FilePassInfo& info, const char16_t* password, size_t units);
    // The two steps of Open: the keys of info's scheme and salt (false for
    // a password the scheme cannot take), and the check of the verifier.
    bool Derive(const FilePassInfo& info, const char16_t* password, size_t units);
    bool Verify(const FilePassInfo& info) const;
    // XOR: the key and verifier the password gives, as FILEPASS holds them.
    uint16_t XorKey() const { return m_xorKey; }
    uint16_t XorVerifier() const { return m_xorVerifier; }

    int32_t Scheme() const { return m_scheme; }

    // The RC4 key stream of the block starting at stream position
    // block * 1024, into out[0, 1024). False when the crypto library fails.
    bool BlockKeyStream(uint64_t block, uint8_t* out) const;
    // XORs data[0, length), the bytes at stream position `pos`, with the
    // RC4 key stream of those positions (which enciphers and deciphers).
    // False when the crypto library fails.(out of memory); data is then partly done.
    bool Rc4At(uint64_t pos, uint8_t* data, size_t length) const;

    // Deciphers `length` XOR-obfuscated bytes at stream position `pos`, part
    // of the body of a record of `recordLength` bytes: the place in the
    // obfuscation array follows from the position and the record's length.
    void Deobfuscate(uint64_t pos, uint8_t* data, size_t length, uint16_t recordLength) const;
    // Its inverse, for writers of obfuscated streams.
    void Obfuscate(uint64_t pos, uint8_t* data, size_t length, uint16_t recordLength) const;

private:
    void Wipe();
    bool BlockKey(uint64_t block, Hasher& hash, Rc4Stream& rc4) const;

    int32_t m_scheme = tqCipherNone;
    uint8_t m_xorArray[16] = {};
    uint16_t m_xorKey = 0;
    uint16_t m_xorVerifier = 0;
    // RC4: the 5 bytes of the truncated second MD5; CryptoAPI: the 20-byte
    // SHA-1 of salt and password.
    uint8_t m_base[20] = {};
    size_t m_baseBytes = 0;
    size_t m_keyBytes = 0;  // RC4 key length of a block (CryptoAPI)
};

// Converts a UTF-8 password into UTF-16 in a caller's buffer of kMaxRc4Password + 1
// units; returns the units, or kMaxRc4Password + 1 when it is longer.
size_t PasswordToUtf16(const char* utf8, size_t bytes, char16_t* out);

// Overwrites memory the compiler cannot assume is dead.
void WipeSecret(void* data, size_t bytes);

}  // namespace tq
