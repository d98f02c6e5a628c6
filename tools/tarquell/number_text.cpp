#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace tqcli {
namespace {

using Wide = unsigned __int128;

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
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

// The decimals that give a magnitude from kLeastFixed to kMostFixed
// `significant` significant digits.
int DecimalsFor(double magnitude, int significant) {
    if (magnitude < 1) return significant + (magnitude < 0.1 ? (magnitude < 0.01 ? 2 : 1) : 0);
    int integerDigits = 1;
    while (integerDigits < 15 && magnitude >= kPowersOfTen[integerDigits]) ++integerDigits;
    return significant - integerDigits;
}

// The decimal digits of `digits`, written backwards from `end`; returns where they start.
char* DigitsBefore(char* end, uint64_t digits) {
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (digits >= 100) {
        const char* pair = kPairs + 2 * (digits % 100);
        digits /= 100;
        *--end = pair[1];
        *--end = pair[0];
    }
    if (digits >= 10) {
        *--end = kPairs[2 * digits + 1];
        *--end = kPairs[2 * digits];
    } else {
        *--end = static_cast<char>('0' + digits);
    }
    return end;
}

char* CopyShort(char* out, const char* from, int count) {
    for (int i = 0; i < count; ++i) out[i] = from[i];
    return out + count;
}

// digits * 10^-decimals in fixed notation, trailing zeros dropped; the value is not an integer.
char* WriteFixed(char* out, bool negative, uint64_t digits, int decimals) {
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
    char text[24];
    char* end = text + sizeof text;
    char* start = DigitsBefore(end, digits);
    int length = static_cast<int>(end - start);
    if (negative) *out++ = '-';
    if (decimals < length) {
        out = CopyShort(out, start, length - decimals);
        *out++ = '.';
        return CopyShort(out, start + length - decimals, decimals);
    }
    *out++ = '0';
    *out++ = '.';
    for (int i = length; i < decimals; ++i) *out++ = '0';
    return CopyShort(out, start, length);
}

// A fraction whose shortest form has at most 15 significant digits (2.5,
// -896126.185, 0.0625); null for any other.
//
// Scaled to 15 significant digits the value is below 10^15, where a double's
// spacing is under 0.23 of a unit: at most one integer there reads back as
// the value, the scaled value rounds to it, and that integer without its
// trailing zeros is the shortest form.
char* WriteShortFraction(char* out, double value, double magnitude) {
    int decimals = DecimalsFor(magnitude, 15);
    if (decimals < 0) return nullptr;
    // Below 10^15 adding one half is exact, so truncating rounds to nearest.
    uint64_t digits = static_cast<uint64_t>(magnitude * kPowersOfTen[decimals] + 0.5);
    if (digits >= kTenTo[15] || static_cast<double>(digits) / kPowersOfTen[decimals] != magnitude) {
        return nullptr;
    }
    return WriteFixed(out, value < 0, digits, decimals);
}

// A fraction with no shorter form than 16 or 17 significant digits: the
// decimal of that length nearest to the value, when it reads back as the
// value, is the shortest form (a farther one could only read back if the
// nearest did). Exact in 128-bit integers: the value is m * 2^-s, and a
// decimal reads back when it lies between the midpoints to the neighbouring
// doubles (on a midpoint when m is even). Null for a power of two (the
// neighbour below is nearer than the one above) and for a value exactly
// halfway between two decimals, which std::to_chars settles.
char* WriteLongFraction(char* out, double value, double magnitude) {
    constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if ((bits & kFraction) == 0 || exponent == 0) return nullptr;
    uint64_t m = (bits & kFraction) | (uint64_t{1} << 52);
    int s = 1075 - exponent;
    if (s < 1 || s > 62) return nullptr;
    for (int significant : {16, 17}) {
        int decimals = DecimalsFor(magnitude, significant);
        if (decimals < 0 || decimals > 19) return nullptr;
        Wide scaled = static_cast<Wide>(m) * kTenTo[decimals];
        Wide nearest = scaled >> s;
        Wide rest = scaled - (nearest << s);
        Wide half = Wide{1} << (s - 1);
        if (rest == half) return nullptr;
        if (rest > half) ++nearest;
        Wide at = nearest << (s + 1);
        Wide low = static_cast<Wide>(2 * m - 1) * kTenTo[decimals];
        Wide high = static_cast<Wide>(2 * m + 1) * kTenTo[decimals];
        bool readsBack = (m & 1) == 0 ? (low <= at && at <= high) : (low < at && at < high);
        if (readsBack) return WriteFixed(out, value < 0, static_cast<uint64_t>(nearest), decimals);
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
            if (integer % 100000 != 0) return std::to_chars(out, out + kNumberRoom, integer).ptr;
            return std::to_chars(out, out + kNumberRoom, value).ptr;
        }
    }
    if (magnitude >= kLeastFixed && magnitude < kMostFixed) {
        if (char* end = WriteShortFraction(out, value, magnitude)) return end;
        if (char* end = WriteLongFraction(out, value, magnitude)) return end;
    }
    return std::to_chars(out, out + kNumberRoom, value).ptr;
}

char* WriteInteger(char* out, int64_t value) { return std::to_chars(out, out + kNumberRoom, value).ptr; }

}  // namespace tqcli
