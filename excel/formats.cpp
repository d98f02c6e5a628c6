// Number formats: the FORMAT and XF tables, the date system, the globals pass
// of the two-pass import, and the classification of a cell's XF into a cell
// type (computed once per XF and workbook).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "excel/cell_path.h"
#include "excel/cell_records.h"
#include "excel/format_tables.h"
#include "excel/le_reader.h"
#include "excel/record_reader.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

using tq::IsBofId;
constexpr unsigned short kFormatRecord = tq::rid::kFormat;
constexpr unsigned short kXfRecord = tq::rid::kXf;
constexpr unsigned short kDateModeRecord = tq::rid::kDateMode;
constexpr unsigned short kSstRecord = tq::rid::kSst;
constexpr unsigned short kEofRecord = tq::rid::kEof;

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

// The tables grow by a fixed step when left to themselves, which copies the
// table once per step: a workbook of many XF or FORMAT records would cost
// allocations in the square of its size. Doubling the room whenever the
// count reaches a power of two keeps them in proportion.
void MakeRoomForOneMore(TQ_CPtrArray& table) {
    const int count = table.GetSize();
    if (count >= 16 && (count & (count - 1)) == 0) table.SetSize(2 * count, -1);
}

}  // namespace

int TQ_ExcelFilter::ProcessFormatRecord(int32_t recordType, const char* body) {
    return ProcessFormatRecord(recordType, body, kMaxRecordBody);
}

int TQ_ExcelFilter::ProcessFormatRecord(int32_t recordType, const char* body, unsigned short length) {
    if (recordType != kFormatRecord && recordType != kXfRecord) return 0;
    if (!body) return 0;
    m_vXFClasses.clear();
    try {
        if (recordType == kFormatRecord) {
            CXLFormat* format = new CXLFormat(body, length, m_bBiff8Stream);
            try {
                MakeRoomForOneMore(m_aXLFormats);
                m_aXLFormats.Add(format);
            } catch (...) {
                delete format;
                return 0;
            }
        } else {
            CXFFormat* xf = new CXFFormat(body, length);
            try {
                MakeRoomForOneMore(m_aXFFormats);
                m_aXFFormats.Add(xf);
            } catch (...) {
                delete xf;
                return 0;
            }
        }
    } catch (...) {
        return 0;
    }
    return 1;
}

int TQ_ExcelFilter::ReadXLGlobalData(IStream* stream) {
    ResetWorkbookState();
    tq::RecordReader reader(stream);
    if (!reader.Ready()) return 0;
    int result = 1;
    for (;;) {
        unsigned short length = 0, id = 0;
        const int header = reader.Header(id, length);
        if (header == 1) break;
        if (header != 0) {
            result = 0;
            break;
        }
        if (id == kEofRecord) break;
        if (length == 0) continue;
        char* buffer = nullptr;
        const int body = reader.Body(length, buffer);
        if (body == tqBodyShort) {
            result = 0;
            break;
        }
        if (body == tqBodyPassedOver || IsBofId(id)) continue;
        if (id == kFormatRecord || id == kXfRecord) {
            if (!ProcessFormatRecord(id, buffer, length)) {
                result = 0;
                break;
            }
        } else if (id == kDateModeRecord) {
            uint16_t mode = 0;
            if (tq::LEReader(buffer, length).U16(mode)) m_lDateMode = mode;
        } else if (id == kSstRecord && m_saSharedStrings.GetSize() == 0) {
            ReadSharedStrings(reader, buffer, length);
        }
    }
    return result;
}

const char* TQ_ExcelFilter::FindFormatText(int32_t formatIndex) {
    const int count = m_aXLFormats.GetSize();
    if (m_nFormatLookupCount != count) {
        m_vFormatLookup.clear();
        m_vFormatLookup.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const CXLFormat* format = static_cast<const CXLFormat*>(m_aXLFormats.GetAt(i));
            if (format) m_vFormatLookup.emplace_back(format->GetFormatIndex(), i);
        }
        // Stable: of several FORMATs with one index, the first in the stream wins.
        std::stable_sort(m_vFormatLookup.begin(), m_vFormatLookup.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        m_nFormatLookupCount = count;
    }
    const auto it = std::lower_bound(m_vFormatLookup.begin(), m_vFormatLookup.end(), formatIndex,
                                     [](const auto& entry, int32_t index) { return entry.first < index; });
    if (it == m_vFormatLookup.end() || it->first != formatIndex) return nullptr;
    const CXLFormat* format = static_cast<const CXLFormat*>(m_aXLFormats.GetAt(it->second));
    return format ? format->GetFormatString() : nullptr;
}

CellDataType TQ_ExcelFilter::SetCellTypeFromFormat(int32_t xfIndex, uint32_t* localeId) {
    if (xfIndex < 0 || xfIndex >= m_aXFFormats.GetSize()) return cdtNumber;
    const CXFFormat* xf = static_cast<const CXFFormat*>(m_aXFFormats.GetAt(xfIndex));
    if (!xf) return cdtNumber;
    const int formatIndex = xf->GetFormatIndex();
    try {
        return ClassifyFormat(FindFormatText(formatIndex), formatIndex, m_lDateMode == 1, localeId, nullptr);
    } catch (...) {
        return cdtNumber;
    }
}

const TQ_ExcelFilter::XFClass& TQ_ExcelFilter::ClassifyXF(unsigned short xf) { return CachedXF(xf); }

// Computes an XF's entry the first time it is asked for. The entries stay
// valid while the tables and the date mode stay as they were: the tables
// change through ProcessFormatRecord and ResetWorkbookState, which drop the
// cache, or directly (a derived class), which the size check catches.
const TQ_ExcelFilter::XFClass& TQ_ExcelFilter::ClassifyXFSlow(unsigned short xf) {
    // An XF the workbook does not have: a plain number without decimals.
    static const XFClass kUnresolved{cdtNumber, 0, 0, 0, 1};
    const int32_t xfCount = m_aXFFormats.GetSize();
    const int32_t formatCount = m_aXLFormats.GetSize();
    if (m_lClassDateMode != m_lDateMode || m_nClassXFCount != xfCount || m_nClassFormatCount != formatCount) {
        m_vXFClasses.clear();
        m_lClassDateMode = m_lDateMode;
        m_nClassXFCount = xfCount;
        m_nClassFormatCount = formatCount;
    }
    if (xf < m_vXFClasses.size() && m_vXFClasses[xf].known) return m_vXFClasses[xf];
    if (xf >= xfCount) return kUnresolved;
    if (m_vXFClasses.size() < static_cast<size_t>(xfCount)) m_vXFClasses.resize(static_cast<size_t>(xfCount));
    XFClass& entry = m_vXFClasses[xf];
    const CXFFormat* record = static_cast<const CXFFormat*>(m_aXFFormats.GetAt(xf));
    if (!record) {
        entry = kUnresolved;
        return entry;
    }
    const int formatIndex = record->GetFormatIndex();
    const char* text = FindFormatText(formatIndex);
    uint32_t locale = 0;
    bool localeSet = false;
    entry.type = ClassifyFormat(text, formatIndex, m_lDateMode == 1, &locale, &localeSet);
    entry.localeId = locale;
    entry.hasLocale = localeSet ? 1 : 0;
    entry.decimals = text ? FormatDecimals(text) : -1;
    entry.known = 1;
    return entry;
}

void TQ_ExcelFilter::ResetWorkbookState() {
    m_aXLFormats.DeleteAllElements();
    m_aXFFormats.DeleteAllElements();
    m_lDateMode = 0;
    m_saSharedStrings.RemoveAll();
    m_vXFClasses.clear();
    m_nClassXFCount = -1;
    m_nClassFormatCount = -1;
    m_vFormatLookup.clear();
    m_nFormatLookupCount = -1;
    m_bPendingString = 0;
}
