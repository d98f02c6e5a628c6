#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace tqcli {
namespace {

using Wide = unsigned __int128;

constexpr uint64_t kTenTo[] = {1u,
                               10u,
                               100u,
                               1000u,
                               10000u,
                               100000u,
                               1000000u,
                               10000000u,
                               100000000u,
                               1000000000u,
                               10000000000u,
                               100000000000u,
                               1000000000000u,
                               10000000000000u,
                               100000000000000u,
                               1000000000000000u,
                               10000000000000000u,
                               100000000000000000u,
                               1000000000000000000u,
                               10000000000000000000u};

// The fixed notation that std::to_chars chooses for fractions from 0.001 to
// 10^15: there the exponent form is never shorter.
constexpr double kLeastFixed = 1e-3;
constexpr double kMostFixed = 1e15;

// How many decimal digits `value` has (1 for 0).
int DigitCount(uint64_t value) {
    // log10(2) is about 1233 / 4096: from the bit length, the count or one less.
    value |= 1;
    int bits = 64 - __builtin_clzll(value);
    int guess = (bits * 1233) >> 12;
    return guess + (value >= kTenTo[guess] ? 1 : 0);
}

// The decimals that give a magnitude from kLeastFixed to kMostFixed
// `significant` significant digits.
int DecimalsFor(double magnitude, int significant) {
    if (magnitude < 1) return significant + (magnitude < 0.1 ? (magnitude < 0.01 ? 2 : 1) : 0);
    return significant - DigitCount(static_cast<uint64_t>(magnitude));
}

const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void PutPair(char* at, uint32_t value) { std::memcpy(at, kPairs + 2 * value, 2); }

// Exactly eight digits of a value below 10^8 at `at`: four pairs that do not
// wait on each other.
void PutEight(char* at, uint32_t value) {
    uint32_t high = value / 10000;
    uint32_t low = value % 10000;
    PutPair(at, high / 100);
    PutPair(at + 2, high % 100);
    PutPair(at + 4, low / 100);
    PutPair(at + 6, low % 100);
}

// Exactly `count` digits of value (below 10^count, leading zeros written) at
// `out`, from the last backwards; returns their end. Inlined: it is most of
// the work of a number, and its call a good part of the rest.
[[gnu::always_inline]] inline char* PutDigits(char* out, uint64_t value, int count) {
    char* end = out + count;
    char* p = end;
    for (; count >= 8; count -= 8) {
        p -= 8;
        PutEight(p, static_cast<uint32_t>(value % 100000000));
        value /= 100000000;
    }
    uint32_t rest = static_cast<uint32_t>(value);
    if (count >= 4) {
        p -= 4;
        uint32_t four = rest % 10000;
        rest /= 10000;
        PutPair(p, four / 100);
        PutPair(p + 2, four % 100);
        count -= 4;
    }
    if (count >= 2) {
        p -= 2;
        PutPair(p, rest % 100);
        rest /= 100;
        count -= 2;
    }
    if (count) *--p = static_cast<char>('0' + rest);
    return end;
}

// digits * 10^-decimals in fixed notation, trailing zeros dropped; the value
// is not an integer. whole: the integer part of the value, which is that of
// the decimal too (an integer below 2^53 is a double, so a decimal that reads
// back as the value lies on the same side of it as the value).
char* WriteFixed(char* out, bool negative, uint64_t digits, int decimals, uint64_t whole) {
    // Long fractions mostly end in a digit other than zero: one test for them.
    if (digits % 10 == 0) {
        if (decimals >= 8 && digits % 100000000 == 0) {
            digits /= 100000000;
            decimals -= 8;
        }
        if (decimals >= 4 && digits % 10000 == 0) {
            digits /= 10000;
            decimals -= 4;
        }
        if (decimals >= 2 && digits % 100 == 0) {
            digits /= 100;
            decimals -= 2;
        }
        if (decimals >= 1 && digits % 10 == 0) {
            digits /= 10;
            --decimals;
        }
    }
    if (negative) *out++ = '-';
    // The integer digits, the point, then the decimals: each part written
    // once (moving digits just written would read them back before their
    // stores have settled).
    out = PutDigits(out, whole, DigitCount(whole));
    *out++ = '.';
    return PutDigits(out, digits - whole * kTenTo[decimals], decimals);
}

// A fraction from kLeastFixed to kMostFixed in its shortest form, in integer
// arithmetic; null for a power of two (the neighbour below is nearer than the
// one above) and for a value exactly halfway between two decimals, which
// std::to_chars settles.
//
// The value is m * 2^-s. A decimal of d decimals, n * 10^-d, reads back as
// the value when it lies between the midpoints to the neighbouring doubles
// (on a midpoint when m is even): |n * 2^(s+1) - 2m * 10^d| <= 10^d, that is
// twice the distance of m * 10^d from the nearest multiple of 2^s is at most
// 10^d; s < 64, so that distance comes from the low 64 bits of m * 10^d.
// For 15, 16 and 17 significant digits in turn: if any decimal of that length
// reads back, the nearest one does, and it is the shortest form. Up to 15
// digits at most one reads back (a double's spacing is under 0.23 of the last
// digit there), so shorter forms are that one without its trailing zeros.
char* WriteFraction(char* out, double value, double magnitude) {
    constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if ((bits & kFraction) == 0 || exponent == 0) return nullptr;
    uint64_t m = (bits & kFraction) | (uint64_t{1} << 52);
    int s = 1075 - exponent;
    if (s < 1 || s > 62) return nullptr;
    uint64_t unit = uint64_t{1} << s;
    uint64_t half = unit >> 1;
    bool even = (m & 1) == 0;
    int decimals = DecimalsFor(magnitude, 15);
    for (int extra = 0; extra < 3; ++extra, ++decimals) {
        if (decimals < 0) continue;
        if (decimals > 19) return nullptr;
        uint64_t rest = (m * kTenTo[decimals]) & (unit - 1);
        if (rest == half) return nullptr;
        uint64_t twice = 2 * (rest < half ? rest : unit - rest);
        if (even ? twice > kTenTo[decimals] : twice >= kTenTo[decimals]) continue;
        Wide scaled = static_cast<Wide>(m) * kTenTo[decimals];
        uint64_t nearest = static_cast<uint64_t>(scaled >> s) + (rest > half ? 1 : 0);
        return WriteFixed(out, value < 0, nearest, decimals, static_cast<uint64_t>(magnitude));
    }
    return nullptr;
}

}  // namespace

char* WriteNumber(char* out, double value) {
    if (!std::isfinite(value)) return nullptr;
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    double magnitude = std::fabs(value);
    // Most cells hold integers: below 2^53 the double is the integer exactly
    // and its shortest form is its digits, unless the exponent form is
    // shorter, which takes five trailing zeros at least (1e+05, 1.2e+06).
    constexpr double kExactIntegers = 9007199254740992.0;
    if (magnitude < kExactIntegers) {
        int64_t integer = static_cast<int64_t>(value);
        if (static_cast<double>(integer) == value) {
            if (integer % 100000 != 0) return WriteInteger(out, integer);
            return std::to_chars(out, out + kNumberRoom, value).ptr;
        }
    }
    if (magnitude >= kLeastFixed && magnitude < kMostFixed) {
        if (char* end = WriteFraction(out, value, magnitude)) return end;
    }
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

char* WriteInteger(char* out, int64_t value) { return std::to_chars(out, out + kNumberRoom, value).ptr; }

void PutTwoDigits(char* at, uint32_t value) { PutPair(at, value); }

}  // namespace tqcli
