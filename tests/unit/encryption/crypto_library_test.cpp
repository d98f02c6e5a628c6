// The algorithms the crypto library gives the ciphers, against published answers:
// the round-trip tests of the encrypted workbooks use the same key stream to
// encipher and decipher, so only answers from elsewhere catch a wrong one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "excel/encryption/crypto_library.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

TEST(CryptoLibrary, HashersGiveTheKnownDigestsDigestAfterDigest) {
    ASSERT_TRUE(tq::CryptoAvailable());
    tq::Hasher md5(tq::HashKind::kMd5), sha1(tq::HashKind::kSha1);
    uint8_t out[tq::kSha1Bytes];
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(md5.Digest("abc", 3, out));
        EXPECT_EQ(Hex(out, tq::kMd5Bytes), "900150983cd24fb0d6963f7d28e17f72");
        ASSERT_TRUE(sha1.Start() && sha1.Add("a", 1) && sha1.Add("bc", 2) && sha1.Finish(out));
        EXPECT_EQ(Hex(out, tq::kSha1Bytes), "a9993e364706816aba3e25717850c26c9cd0d89d");
    }
}

// Keys 0x01 0x02 ... of 40, 56 and 128 bits (RFC 6229), on one stream
// re-keyed with each length in turn, as CryptoAPI's keys of other sizes and
// the blocks of one stretch re-key it: bytes 0-15, and 256-271 after a skip.
TEST(CryptoLibrary, Rc4StreamReKeyedWithAnyLengthGivesTheKnownKeyStream) {
    ASSERT_TRUE(tq::CryptoAvailable());
    struct Case {
        size_t keyBytes;
        const char* first;
        const char* at256;
    };
    const Case kCases[] = {
        {16, "9ac7cc9a609d1ef7b2932899cde41b97", "d39d566bc6bce3010768151549f3873f"},
        {5, "b2396305f03dc027ccc3524a0a1118a8", "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {7, "293f02d47f37c9b633f2af5285feb46b", "d0fdb583073ce85ab83917740ec011d5"},
        {16, "9ac7cc9a609d1ef7b2932899cde41b97", "d39d566bc6bce3010768151549f3873f"},
    };
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i + 1);
    tq::Rc4Stream rc4;
    ASSERT_TRUE(rc4.Ok());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.keyBytes);
        uint8_t bytes[16] = {};
        ASSERT_TRUE(rc4.Key(key, c.keyBytes));
        ASSERT_TRUE(rc4.Apply(bytes, sizeof bytes));
        EXPECT_EQ(Hex(bytes, sizeof bytes), c.first);
        ASSERT_TRUE(rc4.Skip(240));
        std::fill(bytes, bytes + sizeof bytes, 0);
        ASSERT_TRUE(rc4.Apply(bytes, sizeof bytes));
        EXPECT_EQ(Hex(bytes, sizeof bytes), c.at256);
    }
    EXPECT_FALSE(rc4.Key(key, 0));
}

}  // namespace
