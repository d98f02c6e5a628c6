// TQ_BaseFilter::DecimalPlaces runs for every numeric cell of a sheet in the
// General format, so it works on the bits of the double instead of formatting
// text. The fraction f of |value| is m / 2^k exactly; rounded to 12 places it
// is N / 10^12 with N = round(m * 10^12 / 2^k) = round(m * 5^12 / 2^(k-12)),
// which needs at most 53 + 28 bits and so fits one 128-bit product. The
// rounding is half away from zero on exact ties, as _fcvt rounds, and the
// result equals the digit walk over _fcvt(value, 12): 12 minus the trailing
// zeros of N, or 0 when N is 0 or 10^12.
#include <cstdint>
#include <cstring>

#include "tarquell/TQ_BaseFilter.h"

namespace {

constexpr int kPlaces = 12;
constexpr uint64_t kFivePow12 = 244140625;  // 5^12
constexpr uint64_t kTenPow12 = 1000000000000;

// Trailing decimal zeros of 0 < n < 10^12 (at most 11): 8 + 4 + 2 + 1 covers them.
int TrailingDecimalZeros(uint64_t n) {
    int zeros = 0;
    if (n % 100000000 == 0) {
        n /= 100000000;
        zeros += 8;
    }
    if (n % 10000 == 0) {
        n /= 10000;
        zeros += 4;
    }
    if (n % 100 == 0) {
        n /= 100;
        zeros += 2;
    }
    if (n % 10 == 0) zeros += 1;
    return zeros;
}

// The 12-place numerator N of the fraction m / 2^k, 0 < m < 2^k.
uint64_t TwelvePlaceNumerator(uint64_t m, int k) {
    const int shift = k - kPlaces;
    if (shift <= 0) return (m * kFivePow12) << -shift;  // exact: k <= 12 keeps m below 2^12
    // The product is below 2^81, so from a shift of 82 on it is below half.
    if (shift >= 82) return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * kFivePow12;
    const uint64_t quotient = static_cast<uint64_t>(product >> shift);
    const bool halfBit = ((product >> (shift - 1)) & 1u) != 0;
    return quotient + (halfBit ? 1 : 0);
}

}  // namespace

short TQ_BaseFilter::DecimalPlaces(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0x7FF) return 0;  // infinity and NaN
    // |value| = mantissa * 2^-k; from k <= 0 on it is an integer.
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= uint64_t{1} << 52;
    const int k = 1075 - (biased != 0 ? biased : 1);
    if (k <= 0 || mantissa == 0) return 0;
    const uint64_t fraction = k < 64 ? mantissa & ((uint64_t{1} << k) - 1) : mantissa;
    if (fraction == 0) return 0;
    const uint64_t n = TwelvePlaceNumerator(fraction, k);
    if (n == 0 || n == kTenPow12) return 0;
    return static_cast<short>(kPlaces - TrailingDecimalZeros(n));
}
