// Nanoseconds per TQ_BaseFilter::DecimalPlaces call for the kinds of values a
// sheet holds, next to the digit walk over _fcvt it stands for.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compat/win_services.h"
#include "tarquell/TQ_BaseFilter.h"

namespace {

// Strips trailing zeros from the digits, then subtracts the digits before the point. The budget is
// the number of digits after the point, so zeros of the integer part survive: 100 gives 15 digits
// with point 3, the budget of 12 leaves 3, and 3 - 3 = 0 places.
int WalkOverFcvt(double value) {
    int point = 0, sign = 0;
    const char* digits = _fcvt(value, 12, &point, &sign);
    const int length = static_cast<int>(std::strlen(digits));
    int remaining = length;
    for (int budget = length - point; budget > 0 && remaining > 0 && digits[remaining - 1] == '0'; --budget)
        --remaining;
    return remaining - point;
}

// Adding every result to the sink, which main prints, keeps the compiler from dropping the calls.
template <typename Function>
double NanosecondsPerCall(const std::vector<double>& values, int rounds, Function function, long& sink) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (double v : values) sink += function(v);
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    return ns / (static_cast<double>(values.size()) * rounds);
}

struct Kind {
    const char* name;
    std::vector<double> values;
};

}  // namespace

int main() {
    constexpr int kValues = 4096;
    Kind kinds[3] = {{"integers", {}}, {"short decimals", {}}, {"1/3-like", {}}};
    for (int i = 0; i < kValues; ++i) {
        kinds[0].values.push_back(static_cast<double>(i * 37 - 5000));
        kinds[1].values.push_back(static_cast<double>(i * 13 + 1) / 100.0);  // 0.01 .. 532.49
        // Every third quotient would be a whole number, so 0.1 is added there: i = 2 gives 1.1
        // instead of 1.
        kinds[2].values.push_back(static_cast<double>(i + 1) / 3.0 + (i % 3 == 2 ? 0.1 : 0.0));
    }
    long sink = 0;
    std::printf("%-16s %14s %14s\n", "values", "DecimalPlaces", "_fcvt walk");
    for (const Kind& kind : kinds) {
        // The walk gets 20 rounds against 2000 to keep the run short; both figures are divided by
        // their own number of calls, so they stay comparable.
        const double fast = NanosecondsPerCall(kind.values, 2000, TQ_BaseFilter::DecimalPlaces, sink);
        const double slow = NanosecondsPerCall(kind.values, 20, WalkOverFcvt, sink);
        std::printf("%-16s %11.2f ns %11.2f ns\n", kind.name, fast, slow);
    }
    std::printf("(checksum %ld)\n", sink);
    return 0;
}
