// The bounded little-endian cursor every record parser reads bodies with. A
// field is read when it lies wholly in the body, else the read fails and the
// cursor stays where it was; no read touches a byte past the body (the
// bodies here end where readable memory ends).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "biff/le_reader.h"
#include "support/guarded_bytes.h"

using tq::LEReader;
using tqtest::GuardedBytes;

namespace {

// Bytes 01 02 03 ...: the field of `width` bytes at `at`, as little-endian.
uint64_t FieldAt(size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t k = width; k-- > 0;) value = (value << 8) | (at + k + 1);
    return value;
}

std::string Counting(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i + 1));
    return bytes;
}

constexpr double kMinusTwo = -2.0;

uint64_t Bits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return bits;
}

struct Field {
    const char* name;
    size_t width;
    uint64_t untouched;  // what `read` gives when the read fails
    // Reads the field into a variable that holds a mark before; its bits.
    std::function<bool(LEReader&, uint64_t&)> read;
};

const Field kFields[] = {
    {"U8", 1, 0xEE, [](LEReader& r, uint64_t& v) { uint8_t x = 0xEE; bool ok = r.U8(x); v = x; return ok; }},
    {"U16", 2, 0xEEEE, [](LEReader& r, uint64_t& v) { uint16_t x = 0xEEEE; bool ok = r.U16(x); v = x; return ok; }},
    {"I16", 2, 0xFFFE,
     [](LEReader& r, uint64_t& v) { int16_t x = -2; bool ok = r.I16(x); v = static_cast<uint16_t>(x); return ok; }},
    {"U32", 4, 0xEEEEEEEE,
     [](LEReader& r, uint64_t& v) { uint32_t x = 0xEEEEEEEE; bool ok = r.U32(x); v = x; return ok; }},
    {"I32", 4, 0xFFFFFFFE,
     [](LEReader& r, uint64_t& v) { int32_t x = -2; bool ok = r.I32(x); v = static_cast<uint32_t>(x); return ok; }},
    {"F64", 8, Bits(kMinusTwo),
     [](LEReader& r, uint64_t& v) { double x = kMinusTwo; bool ok = r.F64(x); v = Bits(x); return ok; }},
    {"Bytes in place", 3, 0, [](LEReader& r, uint64_t& v) {
         const char* at = nullptr;
         if (!r.Bytes(3, at)) return false;
         v = static_cast<uint8_t>(at[0]) | static_cast<uint8_t>(at[1]) << 8 | static_cast<uint8_t>(at[2]) << 16;
         return true;
     }},
    {"Bytes copied", 3, 0xEEEEEE, [](LEReader& r, uint64_t& v) {
         uint8_t out[3] = {0xEE, 0xEE, 0xEE};
         const bool ok = r.Bytes(out, 3);
         v = out[0] | out[1] << 8 | out[2] << 16;
         return ok;
     }},
};

}  // namespace

TEST(LEReader, EveryFieldAtEveryPlaceOfShortBodies) {
    for (size_t size = 0; size <= 10; ++size) {
        const GuardedBytes body(Counting(size));
        for (size_t at = 0; at <= size; ++at) {
            for (const Field& f : kFields) {
                SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(at) + " of " + std::to_string(size));
                LEReader r(body.data(), size);
                ASSERT_TRUE(r.Skip(at));
                uint64_t value = 0;
                const bool fits = f.width <= size - at;
                ASSERT_EQ(f.read(r, value), fits);
                if (fits) {
                    EXPECT_EQ(value, FieldAt(at, f.width));
                    EXPECT_EQ(r.Position(), at + f.width);
                } else {
                    EXPECT_EQ(value, f.untouched);  // nothing is stored
                    EXPECT_EQ(r.Position(), at);    // and the cursor stays
                }
                EXPECT_EQ(r.Remaining(), size - r.Position());
                EXPECT_EQ(r.AtEnd(), r.Position() == size);
            }
        }
    }
}

TEST(LEReader, SignedFieldsAndDoubles) {
    const GuardedBytes body(std::string("\xFE\xFF" "\x00\x00\x00\x80" "\x00\x00\x00\x00\x00\x00\xF8\x3F", 14));
    LEReader r(body.data(), body.size());
    int16_t small = 0;
    int32_t large = 0;
    double value = 0;
    ASSERT_TRUE(r.I16(small) && r.I32(large) && r.F64(value));
    EXPECT_EQ(small, -2);
    EXPECT_EQ(large, INT32_MIN);
    EXPECT_EQ(value, 1.5);
    EXPECT_TRUE(r.AtEnd());
    // The fixed-offset loads give the same, at any alignment.
    EXPECT_EQ(tq::LoadU16(body.data()), 0xFFFE);
    EXPECT_EQ(tq::LoadU32(body.data() + 2), 0x80000000u);
    EXPECT_EQ(tq::LoadF64(body.data() + 6), 1.5);
    EXPECT_EQ(tq::LoadU16(body.data() + 1), 0x00FF);
}

TEST(LEReader, CountsFromTheFileNeverWrapAround) {
    const GuardedBytes body(Counting(6));
    LEReader r(body.data(), body.size());
    ASSERT_TRUE(r.Skip(2));
    const char* at = nullptr;
    // A count as large as a size can be: no sum wraps to something that fits.
    EXPECT_FALSE(r.Has(SIZE_MAX));
    EXPECT_FALSE(r.Skip(SIZE_MAX));
    EXPECT_FALSE(r.Bytes(SIZE_MAX, at));
    EXPECT_FALSE(r.Skip(SIZE_MAX - 1));
    EXPECT_EQ(r.Position(), 2u);
    // Seeking goes anywhere inside the body, its end included, and no further.
    EXPECT_TRUE(r.SeekTo(6));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.SeekTo(7));
    EXPECT_FALSE(r.SeekTo(SIZE_MAX));
    EXPECT_EQ(r.Position(), 6u);
    EXPECT_TRUE(r.SeekTo(0));
    EXPECT_TRUE(r.Skip(6));
    EXPECT_TRUE(r.Skip(0));
    EXPECT_TRUE(r.Bytes(0, at));
    // No data is a body of no bytes, whatever size comes with it.
    LEReader none(nullptr, 100);
    uint8_t byte = 0;
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_FALSE(none.U8(byte));
    EXPECT_FALSE(none.Skip(1));
}
