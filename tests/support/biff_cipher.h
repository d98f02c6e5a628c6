// The test-side writer's encryption of a workbook stream: the FILEPASS body
// that carries a password's verifier, and the records behind it enciphered
// at their stream positions, for each scheme of the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tqtest {

enum class Cipher { kXor, kRc4, kCryptoApi };

struct CipherChoice {
    Cipher cipher = Cipher::kRc4;
    std::string password;       // UTF-8
    uint32_t keyBits = 128;     // CryptoAPI: 40 to 128
    uint16_t versionMajor = 4;  // CryptoAPI: 2, 3 or 4
};

// The FILEPASS body for `choice` (BIFF5: XOR's 4 bytes).
std::string FilePassBody(const CipherChoice& choice, int biff);

// Enciphers in place every record body of `stream` whose header starts at
// or past `from`, but those the format leaves in clear (BOF, FILEPASS,
// INTERFACEHDR, FILELOCK, USREXCL, RRDINFO, RRDHEAD; BOUNDSHEET's first 4
// bytes). Record headers stay as they are.
void EncipherStream(std::string& stream, size_t from, const CipherChoice& choice, int biff);

}  // namespace tqtest
