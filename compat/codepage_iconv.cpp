// iconv-backed code pages. Converters are opened once per thread and code page
// and kept in a small per-thread cache: iconv_open loads a module and builds
// tables, far too slow to repeat for every string of a BIFF5 workbook.
#include "compat/codepage_iconv.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tq {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr char kUtf16[] = "UTF-16LE";

// Code pages whose iconv name is not "WINDOWS-<n>" or "CP<n>".
struct NamedCodePage {
    UINT codePage;
    const char* name;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {10000, "MACINTOSH"},       {10007, "MAC-CYRILLIC"}, {10017, "MACUKRAINIAN"},
    {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"},     {20127, "ASCII"},
    {20866, "KOI8-R"},          {21866, "KOI8-U"},       {20932, "EUC-JP"},
    {51932, "EUC-JP"},          {51936, "EUC-CN"},       {51949, "EUC-KR"},
    {54936, "GB18030"},         {1361, "JOHAB"},         {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},      {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},      {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},      {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
};

iconv_t OpenConverter(UINT codePage, bool toUtf16) {
    char names[3][24];
    int count = 0;
    for (const NamedCodePage& named : kNamedCodePages) {
        if (named.codePage == codePage) {
            std::snprintf(names[count++], sizeof names[0], "%s", named.name);
            break;
        }
    }
    std::snprintf(names[count++], sizeof names[0], "WINDOWS-%u", codePage);
    std::snprintf(names[count++], sizeof names[0], "CP%u", codePage);
    for (int k = 0; k < count; ++k) {
        const iconv_t cd = toUtf16 ? iconv_open(kUtf16, names[k]) : iconv_open(names[k], kUtf16);
        if (cd != kNoConverter) return cd;
    }
    return kNoConverter;
}

// A few converters per thread; a code page iconv does not know is remembered
// as such, so repeated requests for it stay cheap too.
class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache() {
        for (Entry& e : entries_) {
            if (e.used && e.cd != kNoConverter) iconv_close(e.cd);
        }
    }

    iconv_t Get(UINT codePage, bool toUtf16) {
        for (Entry& e : entries_) {
            if (e.used && e.codePage == codePage && e.toUtf16 == toUtf16) return e.cd;
        }
        Entry& slot = entries_[next_];
        next_ = (next_ + 1) % kSlots;
        if (slot.used && slot.cd != kNoConverter) iconv_close(slot.cd);
        slot = Entry{true, codePage, toUtf16, OpenConverter(codePage, toUtf16)};
        return slot.cd;
    }

private:
    struct Entry {
        bool used = false;
        UINT codePage = 0;
        bool toUtf16 = false;
        iconv_t cd = kNoConverter;
    };
    static constexpr size_t kSlots = 6;
    Entry entries_[kSlots];
    size_t next_ = 0;
};

iconv_t Converter(UINT codePage, bool toUtf16) {
    thread_local ConverterCache cache;
    iconv_t cd = cache.Get(codePage, toUtf16);
    if (cd != kNoConverter) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial shift state
    return cd;
}

// Output side of a conversion: the caller's buffer, or a scratch buffer that is
// reused while only counting.
class Output {
public:
    Output(char* out, size_t capacity) : out_(out), capacity_(capacity) {}
    bool Counting() const { return out_ == nullptr; }
    char* Cursor() { return Counting() ? scratch_ : out_ + used_; }
    size_t Room() const { return Counting() ? sizeof scratch_ : capacity_ - used_; }
    void Advance(size_t bytes) { used_ += bytes; }
    size_t Used() const { return used_; }
    bool Put(const void* bytes, size_t n) {
        if (Room() < n) return false;
        std::memcpy(Cursor(), bytes, n);
        used_ += n;
        return true;
    }

private:
    char* out_;
    size_t capacity_;
    size_t used_ = 0;
    char scratch_[512];
};

// One iconv call into the output; returns false with errno set as iconv does.
bool Step(iconv_t cd, char** in, size_t* inLeft, Output& output) {
    char* cursor = output.Cursor();
    size_t room = output.Room();
    const size_t rc = iconv(cd, in, inLeft, &cursor, &room);
    output.Advance(output.Room() - room);
    return rc != static_cast<size_t>(-1);
}

// Runs the conversion to the end, calling `onBadInput` when iconv stops at
// input it cannot convert (it must skip that input or return false).
template <typename OnBadInput>
size_t Run(iconv_t cd, const char* source, size_t bytes, Output& output, OnBadInput onBadInput) {
    char* in = const_cast<char*>(source);  // iconv's signature; it does not write
    size_t inLeft = bytes;
    while (inLeft > 0 && !Step(cd, &in, &inLeft, output)) {
        if (errno == E2BIG) {
            if (!output.Counting()) return kConvertOverflow;
        } else if (errno == EILSEQ || errno == EINVAL) {
            if (!onBadInput(in, inLeft, output)) return kConvertOverflow;
        } else {
            return kConvertOverflow;
        }
    }
    // Return to the initial shift state (stateful targets write a sequence).
    while (!Step(cd, nullptr, nullptr, output)) {
        if (errno != E2BIG || !output.Counting()) return kConvertOverflow;
    }
    return output.Used();
}

}  // namespace

size_t CodePageToUtf16(UINT codePage, const char* source, size_t bytes, char16_t* out,
                       size_t capacity, bool* invalid) {
    const iconv_t cd = Converter(codePage, true);
    if (cd == kNoConverter) return kConvertUnsupported;
    Output output(reinterpret_cast<char*>(out), capacity * 2);
    const size_t used = Run(cd, source, bytes, output, [&](char*& in, size_t& inLeft, Output& o) {
        if (invalid) *invalid = true;
        const char16_t replacement = 0xFFFD;
        ++in;
        --inLeft;
        return o.Put(&replacement, 2);
    });
    return used == kConvertOverflow ? used : used / 2;
}

size_t Utf16ToCodePage(UINT codePage, const char16_t* source, size_t units, char* out,
                       size_t capacity, const char* defaultChar, bool* usedDefault) {
    const iconv_t cd = Converter(codePage, false);
    if (cd == kNoConverter) return kConvertUnsupported;
    const char* fallback = defaultChar && defaultChar[0] ? defaultChar : "?";
    const size_t fallbackBytes = strnlen(fallback, 2);
    const char* end = reinterpret_cast<const char*>(source + units);
    Output output(out, capacity);
    return Run(cd, reinterpret_cast<const char*>(source), units * 2, output,
               [&](char*& in, size_t& inLeft, Output& o) {
                   if (usedDefault) *usedDefault = true;
                   // Skip a whole surrogate pair when it is the pair that has no mapping.
                   char16_t unit;
                   std::memcpy(&unit, in, 2);
                   size_t skip = 2;
                   if (unit >= 0xD800 && unit <= 0xDBFF && end - in >= 4) {
                       char16_t low;
                       std::memcpy(&low, in + 2, 2);
                       if (low >= 0xDC00 && low <= 0xDFFF) skip = 4;
                   }
                   in += skip;
                   inLeft -= skip;
                   return o.Put(fallback, fallbackBytes);
               });
}

}  // namespace tq
