// DecimalPlaces and _fcvt against a slow, independent reference: the exact
// decimal expansion of the double (glibc prints every digit when asked for
// enough of them), rounded half away from zero by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compat/win_services.h"
#include "tarquell/TQ_BaseFilter.h"

namespace {

struct Rounded {
    std::string digits;  // integer digits then `count` fraction digits, no leading zeros
    int point;
};

// The digits of |value| rounded to `count` places, half away from zero: the
// integer part then `count` fraction digits, leading zeros kept.
std::string RoundedDigits(double value, int count) {
    std::vector<char> text(1500);
    std::snprintf(text.data(), text.size(), "%.1100f", std::fabs(value));
    const std::string exact(text.data());
    const size_t dot = exact.find('.');
    std::string kept = exact.substr(0, dot) + exact.substr(dot + 1, static_cast<size_t>(count));
    if (exact[dot + 1 + static_cast<size_t>(count)] >= '5') {
        size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    return kept;
}

// The same in _fcvt's form.
Rounded ReferenceFcvt(double value, int count) {
    std::string kept = RoundedDigits(value, count);
    const size_t first = kept.find_first_not_of('0');
    if (first == std::string::npos) return {std::string(static_cast<size_t>(count), '0'), 0};
    kept.erase(0, first);
    return {kept, static_cast<int>(kept.size()) - count};
}

int ReferenceDecimalPlaces(double value) {
    if (!std::isfinite(value)) return 0;
    const std::string kept = RoundedDigits(value, 12);
    int places = 12;
    while (places > 0 && kept[kept.size() - 12 + static_cast<size_t>(places) - 1] == '0') --places;
    return places;
}

// The digit walk over _fcvt(value, 12) that the function stands for.
int WalkOverFcvt(double value) {
    int point = 0, sign = 0;
    const char* digits = _fcvt(value, 12, &point, &sign);
    const int length = static_cast<int>(std::strlen(digits));
    int remaining = length;
    for (int budget = length - point; budget > 0 && remaining > 0 && digits[remaining - 1] == '0'; --budget)
        --remaining;
    return remaining - point;
}

// glibc's own "%.12f" with the zeros stripped; it rounds ties to even, which
// for 12 places never changes how many digits remain.
int PrintfDecimalPlaces(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.12f", std::fabs(value));
    const char* dot = std::strchr(text, '.');
    int places = 12;
    while (places > 0 && dot[places] == '0') --places;
    return places;
}

std::vector<double> HardValues() {
    const double inf = std::numeric_limits<double>::infinity();
    return {0.0,
            -0.0,
            1.0,
            100.0,
            3.25,
            0.5,
            0.001,
            -2.5,
            1.0 / 3.0,
            2.0 / 3.0,
            123456.7,
            1.0000000000001,
            0.0001220703125,  // 2^-13: an exact tie at the 12th place
            3.0001220703125,
            5e-13,
            std::nextafter(5e-13, 1.0),
            std::nextafter(5e-13, 0.0),
            1e-12,
            1.5e-12,
            9.094947017729282e-13,  // 2^-40
            0.999999999999,
            0.9999999999995,
            0.9999999999999,
            1e15,
            1e15 + 0.5,
            4503599627370495.5,  // 2^52 - 0.5
            4503599627370497.0,
            9007199254740993.0,
            1e300,
            std::numeric_limits<double>::max(),
            std::numeric_limits<double>::min(),
            std::numeric_limits<double>::denorm_min(),
            1e-300,
            0.1,
            0.3,
            0.125,
            1e-6,
            -1e-13,
            inf,
            -inf,
            std::numeric_limits<double>::quiet_NaN()};
}

std::vector<double> RandomValues() {
    std::mt19937_64 rng(20261218);
    std::vector<double> values;
    std::uniform_int_distribution<int> decimals(0, 14);
    for (int i = 0; i < 8000; ++i) {
        // Any bit pattern: every exponent, subnormals included.
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        // Short decimals as a sheet holds them: k / 10^d.
        const int d = decimals(rng);
        values.push_back(static_cast<double>(rng() % 100000000) / std::pow(10.0, d));
        // Near a 12-place half: (n + 0.5) / 10^12 and its neighbours.
        const double half = (static_cast<double>(rng() % 1000000000000ull) + 0.5) / 1e12;
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 2.0));
        // Ties in binary: odd multiples of 2^-13 over an integer part.
        values.push_back(static_cast<double>(rng() % 100000) + static_cast<double>((rng() % 4096) * 2 + 1) / 8192.0);
    }
    return values;
}

}  // namespace

TEST(DecimalPlaces, DocumentedExamples) {
    struct Case {
        double value;
        short places;
    };
    const Case cases[] = {{3.25, 2}, {100.0, 0}, {0.5, 1}, {0.001, 3}, {0.0, 0}, {1.0 / 3.0, 12},
                          {1.0000000000001, 0}, {-2.5, 1}, {-0.0, 0}, {1e15, 0},
                          // 123456.7 is 123456.69999999999709...: at 12 places the binary shows.
                          {123456.7, 12}, {1234.5, 1},
                          {0.0001220703125, 12}, {5e-13, 0}, {1e-20, 0}, {0.9999999999999, 0},
                          {std::numeric_limits<double>::infinity(), 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(TQ_BaseFilter::DecimalPlaces(c.value), c.places) << c.value;
    EXPECT_EQ(TQ_BaseFilter::DecimalPlaces(std::nextafter(5e-13, 1.0)), 12);
}

TEST(DecimalPlaces, AgreesWithTheExactReference) {
    std::vector<double> values = HardValues();
    const std::vector<double> random = RandomValues();
    values.insert(values.end(), random.begin(), random.end());
    int mismatches = 0;
    for (double v : values) {
        const int expected = ReferenceDecimalPlaces(v);
        const short got = TQ_BaseFilter::DecimalPlaces(v);
        if (got != expected && ++mismatches <= 10) ADD_FAILURE() << "value " << v << ": " << got << " != " << expected;
        if (std::isfinite(v) && PrintfDecimalPlaces(v) != expected && ++mismatches <= 10)
            ADD_FAILURE() << "printf disagrees for " << v;
    }
    EXPECT_EQ(mismatches, 0);
}

// The function stands for the digit walk over _fcvt. They differ by choice
// for infinity and NaN only where _fcvt's text would be read as digits; the
// "inf"/"nan" convention with the point behind the text makes the walk 0 too.
TEST(DecimalPlaces, AgreesWithTheWalkOverFcvt) {
    std::vector<double> values = HardValues();
    const std::vector<double> random = RandomValues();
    values.insert(values.end(), random.begin(), random.end());
    int mismatches = 0;
    for (double v : values) {
        if (TQ_BaseFilter::DecimalPlaces(v) != WalkOverFcvt(v) && ++mismatches <= 10)
            ADD_FAILURE() << "value " << v;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Fcvt, Conventions) {
    struct Case {
        double value;
        int count;
        const char* digits;
        int point;
        int sign;
    };
    const Case cases[] = {
        {3.25, 12, "3250000000000", 1, 0},
        {0.001, 12, "1000000000", -2, 0},
        {0.05, 3, "50", -1, 0},
        {0.5, 0, "1", 1, 0},    // half away from zero
        {2.5, 0, "3", 1, 0},
        {0.125, 2, "13", 0, 0},  // exact tie
        {-1.5, 0, "2", 1, 1},
        {0.0, 12, "000000000000", 0, 0},
        {0.0, 0, "", 0, 0},
        {1e-20, 12, "000000000000", 0, 0},  // rounds to zero: as zero
        {-0.0, 3, "000", 0, 1},
        {0.4, 0, "", 0, 0},
        {9.5, 0, "10", 2, 0},
        {0.1, 20, "10000000000000000555", 0, 0},
        {123.456, -3, "123", 3, 0},  // a negative count counts as 0
        {std::numeric_limits<double>::infinity(), 12, "inf", 3, 0},
        {-std::numeric_limits<double>::infinity(), 12, "inf", 3, 1},
        {std::numeric_limits<double>::quiet_NaN(), 12, "nan", 3, 0},
    };
    for (const Case& c : cases) {
        int point = -99, sign = -99;
        EXPECT_STREQ(_fcvt(c.value, c.count, &point, &sign), c.digits) << c.value << " " << c.count;
        EXPECT_EQ(point, c.point) << c.value << " " << c.count;
        EXPECT_EQ(sign, c.sign) << c.value << " " << c.count;
    }
    int point = 0, sign = 0;
    const char* big = _fcvt(std::numeric_limits<double>::max(), 100000, &point, &sign);
    EXPECT_EQ(point, 309);
    EXPECT_EQ(std::strlen(big), 309u + 340u);  // the count is capped at 340 places
}

TEST(Fcvt, DigitsMatchTheExactReference) {
    std::vector<double> values = HardValues();
    std::vector<double> random = RandomValues();
    random.resize(12000);
    values.insert(values.end(), random.begin(), random.end());
    int mismatches = 0;
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        for (int count : {0, 1, 2, 5, 12, 17, 25, 40}) {
            int point = 0, sign = 0;
            const std::string got = _fcvt(v, count, &point, &sign);
            const Rounded expected = ReferenceFcvt(v, count);
            if ((got != expected.digits || point != expected.point || sign != (std::signbit(v) ? 1 : 0)) &&
                ++mismatches <= 10)
                ADD_FAILURE() << v << " count " << count << ": " << got << "/" << point << " != "
                              << expected.digits << "/" << expected.point;
        }
    }
    EXPECT_EQ(mismatches, 0);
}
