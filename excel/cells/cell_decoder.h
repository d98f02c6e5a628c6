// The one decoder of a worksheet's cell records: each record becomes the
// entries (cell_entries.h) that the delivery hands to the host, whether the
// import runs on one thread or several. It reads nothing but its own tables,
// the record bytes and the shared strings, so any number of threads may use
// one decoder at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "excel/cells/cell_entries.h"
#include "tarquell/TQ_CArray.h"
#include "tarquell/TQ_Junction.h"

namespace tq {

// What a number's XF makes of it.
struct XFFacts {
    CellDataType type;
    uint32_t localeId;
    int16_t decimals;  // -1: from the value
    uint8_t hasLocale;
    uint32_t localeIndex;  // the place of localeId in the decoder's Locales(), when hasLocale
};

class CellDecoder {
public:
    // `classes` holds the facts of XF 0, 1, ...; an XF past them has `unknown`
    // (their localeIndex is set here). The shared strings are only read, and
    // must not change while a decoder uses them.
    CellDecoder(std::vector<XFFacts> classes, XFFacts unknown, uint32_t userLocale,
                const TQ_CStringArray& sharedStrings, bool biff8, CellArea area);

    // The locales that entries name: the user's first, then those of the
    // XFs' formats (an entry names the first 256; a number of any other
    // arrives as a wide entry).
    const uint32_t* Locales() const { return m_locales.data(); }
    const CellArea& Area() const { return m_area; }
    bool Biff8() const { return m_biff8; }

    // Decodes the records whose headers start in [from, end) of the `size`
    // bytes at `data`, appending entries; `from` must be a record's start.
    // Returns the offset of the first record at or past `end`, or of the
    // record a stop entry names.
    size_t Decode(const char* data, size_t size, size_t from, size_t end, EntryList& out, StretchText& text) const;

    // The entries of one record of the sheet whose body starts at offset
    // `bodyAt` of the bytes decoded.
    void DecodeRecord(unsigned short id, const char* body, unsigned short length, size_t bodyAt, EntryList& out,
                      StretchText& text) const;

private:
    static constexpr size_t kNamedLocales = 256;
    struct Number;
    // What a typed number of an XF takes from it, when an entry can hold
    // it (`plain`); else the number goes the general way.
    struct PlainXF {
        uint8_t plain;
        uint8_t type;
        uint8_t locale;
        uint8_t daySixty;  // a 1900 date type
        int16_t decimals;  // -1: from the value
    };

    // A typed NUMBER or RK value at (row, col) added as a kNumber entry, when
    // it is a value cell of the host's sheet whose entry holds its facts.
    bool AddPlainNumber(int32_t row, int32_t col, double value, unsigned short xf, size_t at, EntryList& out) const;

    const XFFacts& ClassOf(unsigned short xf) const { return xf < m_classes.size() ? m_classes[xf] : m_unknown; }
    // What a cell at (row, col) of the rectangle becomes: kNumber (a value),
    // kLabelNumber (a column name) or kPlaceless.
    SheetEntry::Kind Landing(int32_t row, int32_t col) const;
    Number Resolve(double value, unsigned short xf, bool typed, CellDataType type) const;
    void AddNumber(int32_t row, int32_t col, const Number& n, size_t at, EntryList& out, StretchText& text) const;
    void AddArray(const char* body, unsigned short length, size_t at, EntryList& out, StretchText& text) const;
    void AddText(unsigned short id, const char* body, unsigned short length, int32_t row, int32_t col, size_t at,
                 EntryList& out, StretchText& text) const;
    void AddFormula(const char* body, int32_t row, int32_t col, size_t at, EntryList& out, StretchText& text) const;

    std::vector<XFFacts> m_classes;
    XFFacts m_unknown;
    uint32_t m_userLocale;
    const TQ_CStringArray& m_sharedStrings;
    bool m_biff8;
    CellArea m_area;
    std::vector<uint32_t> m_locales;
    std::vector<PlainXF> m_plain;  // of each XF in m_classes
    // The rows and columns whose cells are values in the host's sheet.
    int32_t m_valueTop, m_valueBottom, m_valueLeft, m_valueRight;
};

}  // namespace tq
