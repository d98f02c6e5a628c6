// _fcvt from the exact value of the double: the value is M * 2^E exactly, so
// round(|value| * 10^count) is computed in integers, M * 10^count shifted by
// E, rounding half away from zero on the bit just below the cut. No text
// formatting and no floating-point step is involved, so every digit is exact.
//
// Conventions chosen where the classic function leaves room:
// - count is clamped to 0..kMaxCount;
// - a value that is zero or rounds to zero gives `count` zeros and point 0;
// - infinity and NaN give "inf" and "nan" with the point behind them (3), so
//   they read as having no fractional digits;
// - the sign is the sign bit (so -0.0 reports a sign).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "compat/win_services.h"

namespace {

constexpr int kMaxCount = 340;
constexpr int kMaxIntegerDigits = 309;
constexpr int kBufferSize = kMaxIntegerDigits + kMaxCount + 2;

// Unsigned integer of fixed capacity, enough for 2^1024 * 10^kMaxCount.
class BigNumber {
public:
    explicit BigNumber(uint64_t value) {
        m_limbs[0] = static_cast<uint32_t>(value);
        m_limbs[1] = static_cast<uint32_t>(value >> 32);
        m_used = m_limbs[1] != 0 ? 2 : (m_limbs[0] != 0 ? 1 : 0);
    }

    void Multiply(uint32_t factor) {
        uint64_t carry = 0;
        for (int i = 0; i < m_used; ++i) {
            const uint64_t product = static_cast<uint64_t>(m_limbs[i]) * factor + carry;
            m_limbs[i] = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) m_limbs[m_used++] = static_cast<uint32_t>(carry);
    }

    void MultiplyByPowerOfTen(int exponent) {
        for (; exponent >= 9; exponent -= 9) Multiply(1000000000u);
        static const uint32_t kPowers[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        if (exponent > 0) Multiply(kPowers[exponent]);
    }

    void ShiftLeft(int bits) {
        const int limbs = bits / 32;
        const int rest = bits % 32;
        for (int i = m_used - 1; i >= 0; --i) {
            const uint64_t wide = static_cast<uint64_t>(m_limbs[i]) << rest;
            m_limbs[i + limbs + 1] |= static_cast<uint32_t>(wide >> 32);
            m_limbs[i + limbs] = static_cast<uint32_t>(wide);
        }
        for (int i = 0; i < limbs; ++i) m_limbs[i] = 0;
        m_used += limbs + 1;
        Trim();
    }

    bool Bit(int index) const {
        const int limb = index / 32;
        return limb < m_used && ((m_limbs[limb] >> (index % 32)) & 1u) != 0;
    }

    void ShiftRight(int bits) {
        const int limbs = bits / 32;
        const int rest = bits % 32;
        if (limbs >= m_used) {
            m_used = 0;
            return;
        }
        for (int i = 0; i + limbs < m_used; ++i) {
            uint64_t wide = m_limbs[i + limbs];
            if (i + limbs + 1 < m_used) wide |= static_cast<uint64_t>(m_limbs[i + limbs + 1]) << 32;
            m_limbs[i] = static_cast<uint32_t>(wide >> rest);
        }
        for (int i = m_used - limbs; i < m_used; ++i) m_limbs[i] = 0;
        m_used -= limbs;
        Trim();
    }

    void AddOne() {
        for (int i = 0; i < m_used; ++i)
            if (++m_limbs[i] != 0) return;
        m_limbs[m_used++] = 1;
    }

    bool IsZero() const { return m_used == 0; }

    // Divides in place and returns the remainder.
    uint32_t DivideBy(uint32_t divisor) {
        uint64_t remainder = 0;
        for (int i = m_used - 1; i >= 0; --i) {
            const uint64_t current = (remainder << 32) | m_limbs[i];
            m_limbs[i] = static_cast<uint32_t>(current / divisor);
            remainder = current % divisor;
        }
        Trim();
        return static_cast<uint32_t>(remainder);
    }

private:
    void Trim() {
        while (m_used > 0 && m_limbs[m_used - 1] == 0) --m_used;
    }

    static constexpr int kLimbs = 80;
    uint32_t m_limbs[kLimbs] = {};
    int m_used = 0;
};

// Writes the decimal digits of `n` (not zero) to `out`; returns their count.
int WriteDigits(BigNumber n, char* out) {
    char reversed[kBufferSize];
    int length = 0;
    while (!n.IsZero()) {
        uint32_t chunk = n.DivideBy(1000000000u);
        const bool last = n.IsZero();
        for (int i = 0; i < 9 && (!last || chunk != 0); ++i) {
            reversed[length++] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    }
    for (int i = 0; i < length; ++i) out[i] = reversed[length - 1 - i];
    out[length] = '\0';
    return length;
}

}  // namespace

char* _fcvt(double value, int count, int* decimalPoint, int* sign) {
    static thread_local char buffer[kBufferSize];
    if (count < 0) count = 0;
    if (count > kMaxCount) count = kMaxCount;
    int point = 0;
    const bool negative = std::signbit(value);
    if (!std::isfinite(value)) {
        std::strcpy(buffer, std::isnan(value) ? "nan" : "inf");
        point = 3;
    } else {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const int biased = static_cast<int>((bits >> 52) & 0x7FF);
        uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
        if (biased != 0) mantissa |= uint64_t{1} << 52;
        const int exponent = (biased != 0 ? biased : 1) - 1075;

        BigNumber n(mantissa);
        n.MultiplyByPowerOfTen(count);
        if (exponent >= 0) {
            n.ShiftLeft(exponent);
        } else {
            const bool roundUp = n.Bit(-exponent - 1);
            n.ShiftRight(-exponent);
            if (roundUp) n.AddOne();
        }
        if (n.IsZero()) {
            std::memset(buffer, '0', static_cast<size_t>(count));
            buffer[count] = '\0';
        } else {
            point = WriteDigits(n, buffer) - count;
        }
    }
    if (decimalPoint != nullptr) *decimalPoint = point;
    if (sign != nullptr) *sign = negative ? 1 : 0;
    return buffer;
}
