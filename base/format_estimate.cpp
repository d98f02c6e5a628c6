// The estimate is deliberately loose (32 bytes for an integer, 128 for a
// floating-point value); where it still falls short the formatter enlarges
// its buffer and formats again, so the estimate decides only how much is
// reserved, never what the text is.
#include "base/format_estimate.h"

#include <cstddef>
#include <cstring>
#include <cwchar>

namespace tq {
namespace {

constexpr int64_t kIntegerItem = 32;
constexpr int64_t kFloatItem = 128;
constexpr int64_t kNumberCap = INT32_MAX;

enum class Size { None, Char, Short, Long, LongLong, Intmax, SizeT, PtrDiff, LongDouble, Far };

bool IsFlag(char c) { return c == '#' || c == '*' || c == '-' || c == '+' || c == '0' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number, saturating so that an absurd width cannot overflow.
int64_t ReadNumber(const char*& p) {
    int64_t n = 0;
    while (IsDigit(*p)) {
        n = n * 10 + (*p - '0');
        if (n > kNumberCap) n = kNumberCap;
        ++p;
    }
    return n;
}

Size ReadSize(const char*& p) {
    switch (*p) {
        case 'h':
            ++p;
            if (*p == 'h') {
                ++p;
                return Size::Char;
            }
            return Size::Short;
        case 'l':
            ++p;
            if (*p == 'l') {
                ++p;
                return Size::LongLong;
            }
            return Size::Long;
        case 'q': ++p; return Size::LongLong;
        case 'j': ++p; return Size::Intmax;
        case 'z': ++p; return Size::SizeT;
        case 't': ++p; return Size::PtrDiff;
        case 'L': ++p; return Size::LongDouble;
        case 'F':
        case 'N': ++p; return Size::Far;
        default: return Size::None;
    }
}

void SkipInteger(va_list& cursor, Size size) {
    switch (size) {
        case Size::Long: (void)va_arg(cursor, long); break;
        case Size::LongLong: (void)va_arg(cursor, long long); break;
        case Size::Intmax: (void)va_arg(cursor, intmax_t); break;
        case Size::SizeT: (void)va_arg(cursor, size_t); break;
        case Size::PtrDiff: (void)va_arg(cursor, ptrdiff_t); break;
        default: (void)va_arg(cursor, int); break;
    }
}

void SkipFloat(va_list& cursor, Size size) {
    if (size == Size::LongDouble)
        (void)va_arg(cursor, long double);
    else
        (void)va_arg(cursor, double);
}

int64_t NarrowLength(const char* text) { return text != nullptr ? static_cast<int64_t>(std::strlen(text)) : 0; }

// 16-bit units before the first zero unit. Given a wchar_t text (what the
// formatter really reads for %ls) this stops at or before its terminator.
int64_t WideLength(const void* text) {
    if (text == nullptr) return 0;
    const char16_t* p = static_cast<const char16_t*>(text);
    int64_t n = 0;
    while (p[n] != 0) ++n;
    return n;
}

int64_t AtLeastWidth(int64_t length, int64_t width, int64_t precision) {
    if (width > length) length = width;
    if (precision != 0 && length >= precision) length = precision;
    return length;
}

int64_t NumberItem(int64_t base, int64_t width, int64_t precision) {
    return width + precision >= base ? width + precision : base;
}

// One conversion, `p` just behind its '%'. Returns the item length and leaves
// `p` behind the conversion character (or on the terminator).
int64_t EstimateConversion(const char*& p, va_list& cursor) {
    int64_t total = 0;
    int64_t width = 0;
    while (IsFlag(*p)) {
        if (*p == '#') total += 2;
        if (*p == '*') width = va_arg(cursor, int);
        ++p;
    }
    if (width == 0)
        width = ReadNumber(p);
    else
        while (IsDigit(*p)) ++p;
    int64_t precision = 0;
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            precision = va_arg(cursor, int);
            ++p;
        } else {
            precision = ReadNumber(p);
        }
        // The formatter takes a negative precision as none.
        if (precision < 0) precision = 0;
    }
    const Size size = ReadSize(p);
    const char conversion = *p;
    if (conversion == '\0') return total;
    ++p;
    const bool narrowModifier = size == Size::Short || size == Size::Char;
    const bool wideModifier = size == Size::Long;
    switch (conversion) {
        case 'c':
        case 'C':
            (void)va_arg(cursor, int);
            return total + AtLeastWidth(2, width, precision);
        case 's':
        case 'S': {
            const bool narrow = conversion == 's' ? !wideModifier : narrowModifier;
            const void* text = va_arg(cursor, const void*);
            int64_t length = narrow ? NarrowLength(static_cast<const char*>(text)) : WideLength(text);
            if (length < 1) length = 1;
            return total + AtLeastWidth(length, width, precision);
        }
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            SkipInteger(cursor, size);
            return total + NumberItem(kIntegerItem, width, precision);
        case 'p':
            (void)va_arg(cursor, void*);
            return total + NumberItem(kIntegerItem, width, precision);
        case 'e':
        case 'f':
        case 'g':
        case 'G':
            SkipFloat(cursor, size);
            return total + NumberItem(kFloatItem, width, precision);
        case 'E':
        case 'a':
        case 'A':
            // Counted as nothing; the argument is still taken so that the
            // conversions behind it read theirs.
            SkipFloat(cursor, size);
            return total;
        case 'n':
            (void)va_arg(cursor, void*);
            return total;
        default:
            return total;
    }
}

}  // namespace

int64_t EstimateFormatLength(const char* format, va_list arguments) {
    if (format == nullptr) return 0;
    va_list cursor;
    va_copy(cursor, arguments);
    int64_t total = 0;
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            ++total;
            ++p;
        } else if (p[1] == '%') {
            ++total;
            p += 2;
        } else {
            ++p;
            total += EstimateConversion(p, cursor);
        }
        if (total > kNumberCap) total = kNumberCap;
    }
    va_end(cursor);
    return total;
}

}  // namespace tq
