// FORMAT and XF records as the workbook reader keeps them, and the tables
// that own them.
#include "tarquell/XLFormat.h"

#include <string>

#include "biff/le_reader.h"
#include "biff/utf8_text.h"
#include "excel/globals/xf_class.h"
#include "tarquell/TQ_ExcelFilter.h"

namespace {

// The legacy constructors get no body length; the record buffer bounds them.
constexpr int kRecordBodyLimit = TQ_ExcelFilter::kMaxRecordBody;

// BIFF8 FORMAT text: a 16-bit character count, an option byte (bit 0: 16-bit
// characters) and the characters, handed on as UTF-8. A body that ends early
// keeps the whole characters it holds.
void ReadBiff8FormatText(tq::LEReader& r, int32_t& count, std::string& text) {
    uint16_t cch = 0;
    uint8_t options = 0;
    if (!r.U16(cch) || !r.U8(options)) return;
    count = cch;
    const bool wide = (options & 0x01) != 0;
    size_t units = cch;
    const size_t width = wide ? 2 : 1;
    if (units > r.Remaining() / width) units = r.Remaining() / width;
    const char* chars = nullptr;
    if (r.Bytes(units * width, chars)) tq::AppendBiff8Chars(text, chars, units, wide);
}

// BIFF5 FORMAT text: an 8-bit count and 8-bit characters, kept as they stand.
void ReadBiff5FormatText(tq::LEReader& r, int32_t& count, std::string& text) {
    uint8_t cch = 0;
    if (!r.U8(cch)) return;
    count = cch;
    size_t n = cch;
    if (n > r.Remaining()) n = r.Remaining();
    const char* chars = nullptr;
    if (r.Bytes(n, chars)) text.assign(chars, n);
}

}  // namespace

CXLFormat::CXLFormat() : m_nFormatIndex(0), m_nFormatLength(0), m_strFormat("") {}

CXLFormat::CXLFormat(const char* body, int biff8) : CXLFormat(body, kRecordBodyLimit, biff8) {}

CXLFormat::CXLFormat(const char* body, int length, int biff8) : CXLFormat() {
    tq::LEReader r(body, length > 0 ? static_cast<size_t>(length) : 0);
    int16_t index = 0;
    if (!r.I16(index)) return;
    m_nFormatIndex = index;
    std::string text;
    if (biff8) {
        ReadBiff8FormatText(r, m_nFormatLength, text);
    } else {
        ReadBiff5FormatText(r, m_nFormatLength, text);
    }
    m_strFormat = TQ_CString(text.data(), static_cast<int>(text.size()));
}

CXLFormat::CXLFormat(const CXLFormat& other)
    : m_nFormatIndex(other.m_nFormatIndex), m_nFormatLength(other.m_nFormatLength),
      m_strFormat(other.m_strFormat) {}

CXLFormat& CXLFormat::operator=(const CXLFormat& other) {
    if (this != &other) {
        m_nFormatIndex = other.m_nFormatIndex;
        m_nFormatLength = other.m_nFormatLength;
        m_strFormat = other.m_strFormat;
    }
    return *this;
}

CXLFormat::~CXLFormat() {}

int CXLFormat::GetFormatIndex() const { return m_nFormatIndex; }

const char* CXLFormat::GetFormatString() const { return m_strFormat; }

CXFFormat::CXFFormat() : m_nFormatIndex(0), m_nXFType(0), m_nParentXF(0) {}

CXFFormat::CXFFormat(const char* body) : CXFFormat(body, kRecordBodyLimit) {}

CXFFormat::CXFFormat(const char* body, int length) : CXFFormat() {
    tq::LEReader r(body, length > 0 ? static_cast<size_t>(length) : 0);
    int16_t format = 0;
    uint16_t typeWord = 0;
    if (!r.Skip(2) || !r.I16(format)) return;
    m_nFormatIndex = format;
    if (!r.U16(typeWord)) return;
    m_nXFType = typeWord & 0x0004;
    m_nParentXF = typeWord & 0xFFF0;
}

CXFFormat& CXFFormat::operator=(const CXFFormat& other) {
    m_nFormatIndex = other.m_nFormatIndex;
    m_nXFType = other.m_nXFType;
    m_nParentXF = other.m_nParentXF;
    return *this;
}

CXFFormat::~CXFFormat() {}

int CXFFormat::GetFormatIndex() const { return m_nFormatIndex; }

CXLFormatArray::CXLFormatArray() { AllocateBuffer(0); }

CXLFormatArray::~CXLFormatArray() { DeleteAllElements(); }

int CXLFormatArray::FindFormatString(const int& formatIndex, TQ_CString& text) {
    // A question from a host: the table's index is made for it alone.
    tq::FormatIndex index;
    int32_t indexed = -1;
    const CXLFormat* format = tq::FindFormat(*this, formatIndex, index, indexed);
    text = format ? format->GetFormatString() : "";
    return format ? 1 : 0;
}

void CXLFormatArray::DeleteAllElements() {
    if (!m_pItems || m_nAllocBytes == 0) return;
    for (int i = 0; i < m_nCount; ++i) {
        delete static_cast<CXLFormat*>(m_pItems[i]);
        m_pItems[i] = nullptr;
    }
    RemoveAll();
}

CXFFormatArray::CXFFormatArray() { AllocateBuffer(0); }

CXFFormatArray::~CXFFormatArray() { DeleteAllElements(); }

void CXFFormatArray::DeleteAllElements() {
    if (!m_pItems || m_nAllocBytes == 0) return;
    for (int i = 0; i < m_nCount; ++i) {
        delete static_cast<CXFFormat*>(m_pItems[i]);
        m_pItems[i] = nullptr;
    }
    RemoveAll();
}
