#include "code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace tqcli {
namespace {

constexpr uint32_t kAnsiCodePage = 0;
constexpr uint32_t kUtf8CodePage = 65001;
constexpr char kReplacement[] = "\xEF\xBF\xBD";
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Code pages whose iconv name is not "WINDOWS-<n>" or "CP<n>".
struct NamedCodePage {
    uint32_t codePage;
    const char* name;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {10000, "MACINTOSH"},         {10007, "MAC-CYRILLIC"}, {10017, "MACUKRAINIAN"},
    {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"},       {20127, "ASCII"},
    {20866, "KOI8-R"},            {21866, "KOI8-U"},       {20932, "EUC-JP"},
    {51932, "EUC-JP"},            {51936, "EUC-CN"},       {51949, "EUC-KR"},
    {54936, "GB18030"},           {1361, "JOHAB"},         {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},        {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},        {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},        {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
};

iconv_t OpenConverter(uint32_t codePage) {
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
        const iconv_t cd = iconv_open("UTF-8", names[k]);
        if (cd != kNoConverter) return cd;
    }
    return kNoConverter;
}

// Opening a converter loads a module and builds tables, too slow to repeat
// for every text: each thread keeps the few it used last (a code page iconv
// does not know among them, as such).
class Converters {
public:
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters() {
        for (Slot& slot : m_slots) {
            if (slot.used && slot.cd != kNoConverter) iconv_close(slot.cd);
        }
    }

    iconv_t For(uint32_t codePage) {
        for (Slot& slot : m_slots) {
            if (slot.used && slot.codePage == codePage) return slot.cd;
        }
        Slot& slot = m_slots[m_next];
        m_next = (m_next + 1) % kSlots;
        if (slot.used && slot.cd != kNoConverter) iconv_close(slot.cd);
        slot = Slot{true, codePage, OpenConverter(codePage)};
        return slot.cd;
    }

private:
    struct Slot {
        bool used = false;
        uint32_t codePage = 0;
        iconv_t cd = kNoConverter;
    };
    static constexpr size_t kSlots = 4;
    Slot m_slots[kSlots];
    size_t m_next = 0;
};

// The bytes one step of reading UTF-8 takes at s[0] (n > 0): a well-formed
// character (*character true), or else its maximal ill-formed start, the
// lead byte with the continuation bytes still valid for it (a byte that
// starts nothing stands alone).
size_t Utf8Step(const unsigned char* s, size_t n, bool* character) {
    *character = false;
    const unsigned lead = s[0];
    if (lead < 0x80) {
        *character = true;
        return 1;
    }
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 1;
    }
    if (n < 2 || s[1] < low || s[1] > high) return 1;
    for (size_t i = 2; i < length; ++i) {
        if (i >= n || (s[i] & 0xC0) != 0x80) return i;
    }
    *character = true;
    return length;
}

void AppendRepairedUtf8(std::string_view text, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        bool character = false;
        const size_t step = Utf8Step(s + i, text.size() - i, &character);
        if (character) {
            out.append(text.data() + i, step);
        } else {
            out += kReplacement;
        }
        i += step;
    }
}

}  // namespace

bool AppendCodePageAsUtf8(uint32_t codePage, std::string_view text, std::string& out) {
    if (codePage == kAnsiCodePage || codePage == kUtf8CodePage) {
        AppendRepairedUtf8(text, out);
        return true;
    }
    thread_local Converters converters;
    const iconv_t cd = converters.For(codePage);
    if (cd == kNoConverter) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial shift state

    const size_t start = out.size();
    size_t used = start;
    // One iconv call into room for the rest (a byte gives at most 4 bytes of
    // UTF-8); a null source ends the text, writing what a stateful code page
    // still holds back.
    auto step = [&](char** source, size_t* left) {
        out.resize(used + 4 * (left != nullptr ? *left : 0) + 16);
        char* cursor = &out[used];
        size_t room = out.size() - used;
        const size_t rc = iconv(cd, source, left, &cursor, &room);
        used = out.size() - room;
        return rc != static_cast<size_t>(-1);
    };
    char* in = const_cast<char*>(text.data());  // iconv's signature; it does not write
    size_t inLeft = text.size();
    bool ok = true;
    while (ok && inLeft > 0 && !step(&in, &inLeft)) {
        if (errno == EILSEQ || errno == EINVAL) {
            // A byte that forms no character of the code page.
            out.resize(used);
            out += kReplacement;
            used = out.size();
            ++in;
            --inLeft;
        } else {
            ok = errno == E2BIG;
        }
    }
    while (ok && !step(nullptr, nullptr)) ok = errno == E2BIG;
    out.resize(ok ? used : start);
    return ok;
}

}  // namespace tqcli
