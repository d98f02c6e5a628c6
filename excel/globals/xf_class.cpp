// What a cell's XF makes of its value: the cell type its number format
// gives, the locale of a currency format and the decimals the format's text
// asks for, worked out once per XF and workbook (ClassifyXFSlow) for the
// record loop and, all of them up front, for the decoding threads.
#include "excel/globals/xf_class.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "excel/filter_core.h"
#include "excel/globals/format_tables.h"

namespace {

CellDataType ByDateMode(CellDataType t1900, CellDataType t1904, bool is1904) {
    return is1904 ? t1904 : t1900;
}

// "[$<symbol>-<lcid>]": the locale is the hexadecimal number after the last
// "-" before the closing bracket. strtol's base-16 parse does not depend on
// the numeric locale, so nothing process-wide is touched.
CellDataType CurrencyByLocaleTag(const char* tag, uint32_t* localeId, bool* localeSet) {
    const char* close = std::strchr(tag + 2, ']');
    if (!close) return cdtCurrency;
    const char* dash = nullptr;
    for (const char* p = close - 1; p >= tag + 2; --p) {
        if (*p == '-') {
            dash = p;
            break;
        }
    }
    if (!dash) return cdtCurrency;
    const long value = std::strtol(dash + 1, nullptr, 16);
    if (localeId) {
        *localeId = static_cast<uint32_t>(value);
        if (localeSet) *localeSet = true;
    }
    return cdtCurrency;
}

// The first section of a format, without a leading colour or locale tag
// ("[h]" and "[hh]" are elapsed-time codes and stay).
std::string FirstSection(const char* text) {
    const char* start = text;
    if (text[0] == '[' && std::strncmp(text, "[h]", 3) != 0 && std::strncmp(text, "[hh]", 4) != 0) {
        const char* close = std::strchr(text, ']');
        if (close) start = close + 1;
    }
    const char* end = std::strchr(start, ';');
    return end ? std::string(start, end) : std::string(start);
}

CellDataType ClassifyByText(const char* text, bool is1904, CellDataType* type) {
    const std::string work = FirstSection(text);
    for (const tq::FormatTextType& row : tq::s_FormatTextTypes) {
        if (work == row.text) return *type = ByDateMode(row.type1900, row.type1904, is1904);
    }
    for (const tq::FormatTextType& row : tq::s_FormatTextTypes) {
        if (work.find(row.text) != std::string::npos) {
            return *type = ByDateMode(row.type1900, row.type1904, is1904);
        }
    }
    return cdtNone;
}

// The cell type of format index `formatIndex` whose FORMAT text is `text`
// (null when the workbook stores none for it).
CellDataType ClassifyFormat(const char* text, int formatIndex, bool is1904, uint32_t* localeId,
                            bool* localeSet) {
    if (text) {
        if (std::strstr(text, "\"$")) return cdtCurrency;
        const char* tag = std::strstr(text, "[$");
        if (tag && tag[2] != '-') return CurrencyByLocaleTag(tag, localeId, localeSet);
        CellDataType type = cdtNone;
        if (ClassifyByText(text, is1904, &type) != cdtNone) return type;
    }
    for (const tq::BuiltinFormatType& row : tq::s_BuiltinFormatTypes) {
        if (row.formatIndex == formatIndex) return ByDateMode(row.type1900, row.type1904, is1904);
    }
    return cdtNumber;
}

// The "0"s right after the first "." of a format text.
int16_t FormatDecimals(const char* text) {
    const char* dot = std::strchr(text, '.');
    if (!dot) return 0;
    int16_t n = 0;
    for (const char* p = dot + 1; *p == '0' && n < 0x7FFF; ++p) ++n;
    return n;
}

}  // namespace

namespace tq {

const CXLFormat* FindFormat(CXLFormatArray& table, int32_t formatIndex, FormatIndex& index,
                            int32_t& indexedCount) {
    const int count = table.GetSize();
    if (indexedCount != count) {
        index.clear();
        index.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const CXLFormat* format = static_cast<const CXLFormat*>(table.GetAt(i));
            if (format) index.emplace_back(format->GetFormatIndex(), i);
        }
        // Stable: of several FORMATs with one index, the first in the stream wins.
        std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        indexedCount = count;
    }
    const auto it = std::lower_bound(index.begin(), index.end(), formatIndex,
                                     [](const auto& entry, int32_t wanted) { return entry.first < wanted; });
    if (it == index.end() || it->first != formatIndex) return nullptr;
    return static_cast<const CXLFormat*>(table.GetAt(it->second));
}

}  // namespace tq

const char* tq::FilterCore::FindFormatText(TQ_ExcelFilter& f, int32_t formatIndex) {
    FilterState& state = State(f);
    const CXLFormat* format =
        FindFormat(f.m_aXLFormats, formatIndex, state.m_vFormatLookup, state.m_nFormatLookupCount);
    return format ? format->GetFormatString() : nullptr;
}

CellDataType TQ_ExcelFilter::SetCellTypeFromFormat(int32_t xfIndex, uint32_t* localeId) {
    if (xfIndex < 0 || xfIndex >= m_aXFFormats.GetSize()) return cdtNumber;
    const CXFFormat* xf = static_cast<const CXFFormat*>(m_aXFFormats.GetAt(xfIndex));
    if (!xf) return cdtNumber;
    const int formatIndex = xf->GetFormatIndex();
    try {
        return ClassifyFormat(tq::FilterCore::FindFormatText(*this, formatIndex), formatIndex, m_lDateMode == 1,
                              localeId, nullptr);
    } catch (...) {
        return cdtNumber;
    }
}

// Computes an XF's entry the first time it is asked for. The entries stay
// valid while the tables and the date mode stay as they were: the tables
// change through ProcessFormatRecord and ResetWorkbookState, which drop the
// cache, or directly (a derived class), which the size check catches.
const tq::XFClass& tq::FilterCore::ClassifyXFSlow(TQ_ExcelFilter& f, unsigned short xf) {
    // An XF the workbook does not have: a plain number without decimals.
    static const XFClass kUnresolved{cdtNumber, 0, 0, 0, 1};
    const int32_t xfCount = f.m_aXFFormats.GetSize();
    const int32_t formatCount = f.m_aXLFormats.GetSize();
    FilterState& state = State(f);
    std::vector<XFClass>& classes = state.m_vXFClasses;
    if (state.m_lClassDateMode != f.m_lDateMode || state.m_nClassXFCount != xfCount ||
        state.m_nClassFormatCount != formatCount) {
        classes.clear();
        state.m_lClassDateMode = f.m_lDateMode;
        state.m_nClassXFCount = xfCount;
        state.m_nClassFormatCount = formatCount;
    }
    if (xf < classes.size() && classes[xf].known) return classes[xf];
    if (xf >= xfCount) return kUnresolved;
    if (classes.size() < static_cast<size_t>(xfCount)) classes.resize(static_cast<size_t>(xfCount));
    XFClass& entry = classes[xf];
    const CXFFormat* record = static_cast<const CXFFormat*>(f.m_aXFFormats.GetAt(xf));
    if (!record) {
        entry = kUnresolved;
        return entry;
    }
    const int formatIndex = record->GetFormatIndex();
    const char* text = FindFormatText(f, formatIndex);
    uint32_t locale = 0;
    bool localeSet = false;
    entry.type = ClassifyFormat(text, formatIndex, f.m_lDateMode == 1, &locale, &localeSet);
    entry.localeId = locale;
    entry.hasLocale = localeSet ? 1 : 0;
    entry.decimals = text ? FormatDecimals(text) : -1;
    entry.known = 1;
    return entry;
}
