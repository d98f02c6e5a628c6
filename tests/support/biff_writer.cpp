/*
 * Writes BIFF5 and BIFF8 workbook streams for tests. Body assembles little-endian record bodies,
 * BiffStream puts id and length before them and lets earlier bytes be patched, SheetBuilder queues
 * the records of one sheet and WorkbookBuilder holds the global settings. The builder calls mostly
 * just store; Stream() lays out the globals, then each sheet in the order added, and fills in
 * sheet and index positions once they are known. Enciphering comes last, after every patch. File()
 * wraps the finished stream in a compound file.
 */
#include "support/biff_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "support/cfb_builder.h"

namespace tqtest {

// ---------------------------------------------------------------- text

std::u16string Utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0xFFFD;
        // The top bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // byte that cannot lead, or a sequence cut off by the end of the text, yields one U+FFFD,
        // and decoding goes on at the very next byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > utf8.size()) {
            ++i;
        } else {
            // The mask keeps the payload bits of the lead byte. For C3 A9 it is 0xFF >> 3 = 0x1F,
            // which leaves 3; then 3 << 6 | 0x29 gives 0xE9.
            cp = len == 1 ? c : c & (0xFF >> (len + 1));
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            i += len;
        }
        // Code points past 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
        // splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Must agree with what Body::chars writes, since it fills the length prefixes: bytes for narrow
// text, UTF-16 units for wide text, where a surrogate pair counts as two.
size_t CharCount(const std::string& text, bool wide) {
    return wide ? Utf8ToUtf16(text).size() : text.size();
}

// ---------------------------------------------------------------- Body

Body& Body::u8(uint32_t v) {
    // Keeps the low 8 bits alone. The wider writers build on this by passing the value and then
    // its shifted rest, so u16(0x1234) appends 34 12.
    data_ += static_cast<char>(v & 0xFF);
    return *this;
}
Body& Body::u16(uint32_t v) { return u8(v).u8(v >> 8); }
Body& Body::u32(uint32_t v) { return u16(v).u16(v >> 16); }
Body& Body::f64(double v) {
    uint64_t bits;
    // Takes the bit pattern of the double, not its numeric value, and writes the low half first as
    // the 64-bit little-endian form requires.
    std::memcpy(&bits, &v, 8);
    return u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
}
Body& Body::bytes(const std::string& raw) {
    data_ += raw;
    return *this;
}
Body& Body::zeros(size_t count) {
    data_.append(count, '\0');
    return *this;
}
Body& Body::chars(const std::string& text, bool wide) {
    if (!wide) return bytes(text);
    for (char16_t unit : Utf8ToUtf16(text)) u16(unit);
    return *this;
}
// The BIFF8 string form: character count, a byte whose bit 0 means two bytes per character, then
// the characters.
Body& Body::str16(const std::string& text, bool wide) {
    return u16(static_cast<uint32_t>(CharCount(text, wide))).u8(wide ? 1 : 0).chars(text, wide);
}
// As str16, but with an 8-bit count, so the text must stay within 255 characters for the count to
// be true.
Body& Body::str8(const std::string& text, bool wide) {
    return u8(static_cast<uint32_t>(CharCount(text, wide))).u8(wide ? 1 : 0).chars(text, wide);
}
// The BIFF5 string forms have no width byte; the text's bytes go out as given and the count is
// their number.
Body& Body::bstr8(const std::string& text) { return u8(static_cast<uint32_t>(text.size())).bytes(text); }
Body& Body::bstr16(const std::string& text) { return u16(static_cast<uint32_t>(text.size())).bytes(text); }

// ---------------------------------------------------------------- records

size_t BiffStream::Record(uint16_t id, const std::string& body) {
    // The length field of a record header has 16 bits, so a longer body could not be described.
    if (body.size() > 0xFFFF) throw std::length_error("BIFF record body over 65535 bytes");
    // The position returned is that of the header. Callers that patch the body later add 4 to it.
    size_t pos = bytes.size();
    bytes += Body().u16(id).u16(static_cast<uint32_t>(body.size())).str();
    bytes += body;
    return pos;
}

// Overwrites bytes already written and keeps the stream's length, so positions noted elsewhere
// stay true. The offset must leave room for the whole value before the end of the stream.
void BiffStream::Patch16(size_t offset, uint16_t value) {
    bytes.replace(offset, 2, Body().u16(value).str());
}

void BiffStream::Patch32(size_t offset, uint32_t value) {
    bytes.replace(offset, 4, Body().u32(value).str());
}

// Walks from header to header. Parsing stops without an error at a record whose declared length
// runs past the end, and that record is left out, as are fewer than 4 trailing bytes.
std::vector<ParsedRecord> ParseRecords(const std::string& stream) {
    std::vector<ParsedRecord> out;
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        auto byte = [&](size_t i) { return static_cast<unsigned char>(stream[pos + i]); };
        uint16_t id = static_cast<uint16_t>(byte(0) | byte(1) << 8);
        size_t len = byte(2) | byte(3) << 8;
        if (pos + 4 + len > stream.size()) break;
        out.push_back({pos, id, stream.substr(pos + 4, len)});
        pos += 4 + len;
    }
    return out;
}

// ---------------------------------------------------------------- RK

double DecodeRk(uint32_t rk) {
    double v;
    // Bit 1 marks the integer form and bit 0 a division by 100. The cast to a signed type comes
    // before the shift so that negative values keep their sign. 49383 is 12345 << 2 with both bits
    // set and decodes to 123.45.
    if (rk & 2) {
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        // The other form holds the top 30 bits of a double; the low 34 bits are taken as zero.
        uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

uint32_t RkInt(int32_t value, bool div100) {
    // Shifts as unsigned, which is well defined for negative values too: -1 becomes 0xFFFFFFFE.
    // The shift drops the top two bits, so the value must fit in 30 signed bits; EncodeRk checks
    // that before it calls.
    return (static_cast<uint32_t>(value) << 2) | 2u | (div100 ? 1u : 0u);
}

uint32_t RkDouble(double value, bool div100) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // Cuts off the low 34 bits without a check. EncodeRk notices any loss by decoding the result
    // again.
    return (static_cast<uint32_t>(bits >> 32) & 0xFFFFFFFCu) | (div100 ? 1u : 0u);
}

bool EncodeRk(double value, uint32_t* rk) {
    const double kLimit = 536870912.0;  // 2^29: the integer form holds 30 signed bits
    auto asInt = [&](double v, bool div100) {
        // The range test has to precede the cast, since converting a double outside the range of
        // int32_t is undefined behaviour.
        if (v != std::floor(v) || v < -kLimit || v >= kLimit) return false;
        uint32_t r = RkInt(static_cast<int32_t>(v), div100);
        if (DecodeRk(r) != value) return false;
        *rk = r;
        return true;
    };
    auto asDouble = [&](double v, bool div100) {
        uint32_t r = RkDouble(v, div100);
        if (DecodeRk(r) != value) return false;
        *rk = r;
        return true;
    };
    // The product can miss a whole number by a rounding error: 1.15 * 100 is 114.99999999999999.
    // Rounding gives 115, and 115 / 100 decodes to 1.15 again. Where rounding changed the value
    // for real, the decode test refuses the result.
    return asInt(value, false) || asDouble(value, false) || asInt(std::round(value * 100), true) ||
           asDouble(value * 100, true);
}

// ---------------------------------------------------------------- SST

namespace {

// Appends bytes to the SST and its CONTINUE records, starting a CONTINUE
// whenever the current record is full.
class SstSplitter {
public:
    SstSplitter(BiffStream& out, size_t limit) : out_(out), limit_(limit) {}

    // The limit counts the record body without its 4-byte header.
    bool Fits(size_t n) const { return cur_.size() + n <= limit_; }
    // Nothing reaches the stream before this call. Until then out_.Position() is where the open
    // record's header will stand, which Whole() relies on. The first call writes SST, later ones
    // CONTINUE.
    void Flush() {
        out_.Record(first_ ? rec::kSst : rec::kContinue, cur_);
        first_ = false;
        cur_.clear();
    }
    // Bytes that may be split anywhere (header counts, runs, phonetic data).
    void Loose(const std::string& bytes) {
        for (char c : bytes) {
            // A split here adds no width byte to the new record, unlike one in Char().
            if (!Fits(1)) Flush();
            cur_ += c;
        }
    }
    // Bytes kept in one record (a string's header); returns where they landed.
    SstStart Whole(const std::string& bytes) {
        // May leave the open record short of the limit, as the bytes move to the next record
        // together.
        if (!Fits(bytes.size())) Flush();
        // The 4 is the header still to be written. The first string follows the 8 bytes of counts,
        // so its recordOffset is 4 + 8 = 12.
        SstStart at{static_cast<uint32_t>(out_.Position() + 4 + cur_.size()),
                    static_cast<uint16_t>(4 + cur_.size())};
        cur_ += bytes;
        return at;
    }
    // One character; a split before it opens the CONTINUE with the width byte.
    void Char(char16_t unit, bool* wide, int continueWidth) {
        size_t size = *wide ? 2 : 1;
        if (!Fits(size)) {
            Flush();
            // A negative continueWidth keeps the present width; 0 or 1 sets it for the rest of the
            // string. The change goes back through `wide`, so that the characters after this one
            // are written in the same width as the byte announces.
            if (continueWidth >= 0) *wide = continueWidth == 1;
            cur_ += static_cast<char>(*wide ? 1 : 0);
        }
        // Throws rather than dropping the high byte, which would turn the character into another
        // one.
        if (!*wide && unit > 0xFF) throw std::invalid_argument("SST: 16-bit character in 8-bit part");
        cur_ += Body().u8(unit).str();
        if (*wide) cur_ += static_cast<char>(unit >> 8);
    }
    // Must be the last call, because the bytes of the open record are still in cur_ and not in the
    // stream.
    void Finish() {
        if (first_ || !cur_.empty()) Flush();
    }

private:
    BiffStream& out_;
    size_t limit_;
    bool first_ = true;
    std::string cur_;
};

SstStart WriteSstString(SstSplitter& split, const SstString& s) {
    std::u16string units;
    // If some part of the string may be 16-bit, the text is decoded as UTF-8. Otherwise each byte
    // is one character of its own, so bytes from 0x80 up stand for the characters 0x80 to 0xFF.
    if (s.wide || s.continueWidth == 1) {
        units = Utf8ToUtf16(s.text);
    } else {
        for (char c : s.text) units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    bool rich = !s.runs.empty(), ext = !s.phonetic.empty();
    Body head;
    // The flags announce what follows: first the 16-bit run count if there are runs, then the
    // 32-bit phonetic size if there is such data. The character count is in units and does not
    // depend on where the string is split.
    head.u16(static_cast<uint32_t>(units.size()))
        .u8((s.wide ? 0x01 : 0) | (ext ? 0x04 : 0) | (rich ? 0x08 : 0));
    if (rich) head.u16(static_cast<uint32_t>(s.runs.size()));
    if (ext) head.u32(static_cast<uint32_t>(s.phonetic.size()));
    SstStart start = split.Whole(head);
    // A copy, because Char() may switch the width at a split, while the flag in the header
    // describes the first part.
    bool wide = s.wide;
    for (char16_t unit : units) split.Char(unit, &wide, s.continueWidth);
    Body runs;
    for (const auto& run : s.runs) runs.u16(run.first).u16(run.second);
    // Runs and phonetic data stand behind all the characters, in the same order as their counts in
    // the header.
    split.Loose(runs);
    split.Loose(s.phonetic);
    return start;
}

}  // namespace

void WriteSstRecords(BiffStream& out, const std::vector<SstString>& strings, size_t maxRecordBody,
                     uint32_t total, uint32_t unique, std::vector<SstStart>* starts) {
    // The longest piece passed to Whole() is a string header of 2 + 1 + 2 + 4 = 9 bytes, so with
    // this minimum it fits into an empty record, and a width byte with a 16-bit character does
    // too.
    if (maxRecordBody < 16) throw std::invalid_argument("SST record limit below 16 bytes");
    SstSplitter split(out, maxRecordBody);
    // The counts are written as passed and not compared with the number of strings, so a test can
    // make them differ.
    split.Whole(Body().u32(total).u32(unique));
    for (const SstString& s : strings) {
        SstStart at = WriteSstString(split, s);
        if (starts) starts->push_back(at);
    }
    split.Finish();
}

// ---------------------------------------------------------------- sheets

SheetBuilder::SheetBuilder(int biff, std::string name, SheetType type, uint8_t visibility,
                           bool wideName)
    : biff_(biff), name_(std::move(name)), type_(type), visibility_(visibility), wideName_(wideName) {
    // Worksheets and macro sheets get a DIMENSIONS record by default, other types get one when
    // Dimensions() is called.
    omitDims_ = type != SheetType::kWorksheet && type != SheetType::kMacro;
}

SheetBuilder& SheetBuilder::SetLayout(Layout layout) {
    layout_ = layout;
    return *this;
}
SheetBuilder& SheetBuilder::WithIndex(bool on) {
    index_ = on;
    return *this;
}
SheetBuilder& SheetBuilder::Dimensions(uint32_t firstRow, uint32_t rowEnd, uint16_t firstCol,
                                       uint16_t colEnd) {
    // Explicit values replace those worked out from the cells. Of this method and
    // OmitDimensions(), the later call decides.
    explicitDims_ = true;
    omitDims_ = false;
    dims_[0] = firstRow;
    dims_[1] = rowEnd;
    dims_[2] = firstCol;
    dims_[3] = colEnd;
    return *this;
}
SheetBuilder& SheetBuilder::OmitDimensions() {
    omitDims_ = true;
    return *this;
}
SheetBuilder& SheetBuilder::OmitEof() {
    omitEof_ = true;
    return *this;
}

// An item is a group of records that stays together: the row-block layout sorts items by row but
// does not touch the order inside them.
SheetBuilder& SheetBuilder::AddItem(Item item) {
    items_.push_back(std::move(item));
    return *this;
}

// Marks the item as a cell, so that its row and columns count for DIMENSIONS, INDEX and the ROW
// records.
SheetBuilder& SheetBuilder::AddCell(uint16_t row, uint16_t col, uint16_t lastCol, uint16_t id,
                                    const std::string& body) {
    return AddItem({row, true, col, lastCol, {{id, body}}});
}

std::string SheetBuilder::CellHead(uint16_t row, uint16_t col, uint16_t xf) const {
    return Body().u16(row).u16(col).u16(xf);
}

SheetBuilder& SheetBuilder::Number(uint16_t row, uint16_t col, double value, uint16_t xf) {
    return AddCell(row, col, col, rec::kNumber, Body().bytes(CellHead(row, col, xf)).f64(value));
}

SheetBuilder& SheetBuilder::Rk(uint16_t row, uint16_t col, uint32_t rk, uint16_t xf, bool oldId) {
    return AddCell(row, col, col, oldId ? rec::kRkOld : rec::kRk,
                   Body().bytes(CellHead(row, col, xf)).u32(rk));
}

SheetBuilder& SheetBuilder::RkValue(uint16_t row, uint16_t col, double value, uint16_t xf) {
    uint32_t rk;
    // `rk` has no value unless EncodeRk succeeds, so the throw must come before it is used.
    if (!EncodeRk(value, &rk)) throw std::invalid_argument("value has no exact RK form");
    return Rk(row, col, rk, xf);
}

SheetBuilder& SheetBuilder::MulRk(uint16_t row, uint16_t firstCol,
                                  const std::vector<std::pair<uint16_t, uint32_t>>& xfRk) {
    Body b;
    b.u16(row).u16(firstCol);
    for (const auto& e : xfRk) b.u16(e.first).u32(e.second);
    // The last column follows from the number of entries: firstCol 2 with three entries gives 4.
    // There must be at least one entry, or the last column would lie before the first.
    uint16_t lastCol = static_cast<uint16_t>(firstCol + xfRk.size() - 1);
    b.u16(lastCol);
    return AddCell(row, firstCol, lastCol, rec::kMulRk, b);
}

SheetBuilder& SheetBuilder::MulRkValues(uint16_t row, uint16_t firstCol,
                                        const std::vector<double>& values, uint16_t xf) {
    std::vector<std::pair<uint16_t, uint32_t>> xfRk;
    for (double v : values) {
        uint32_t rk;
        if (!EncodeRk(v, &rk)) throw std::invalid_argument("value has no exact RK form");
        xfRk.push_back({xf, rk});
    }
    return MulRk(row, firstCol, xfRk);
}

SheetBuilder& SheetBuilder::LabelSst(uint16_t row, uint16_t col, uint32_t index, uint16_t xf) {
    return AddCell(row, col, col, rec::kLabelSst, Body().bytes(CellHead(row, col, xf)).u32(index));
}

SheetBuilder& SheetBuilder::Label(uint16_t row, uint16_t col, const std::string& text, uint16_t xf,
                                  bool wide) {
    Body b;
    b.bytes(CellHead(row, col, xf));
    // `wide` matters to BIFF8 alone; the BIFF5 form writes the text's bytes as they are.
    if (biff_ == 8) {
        b.str16(text, wide);
    } else {
        b.bstr16(text);
    }
    return AddCell(row, col, col, rec::kLabel, b);
}

SheetBuilder& SheetBuilder::RString(uint16_t row, uint16_t col, const std::string& text,
                                    const std::vector<std::pair<uint16_t, uint16_t>>& runs,
                                    uint16_t xf) {
    Body b;
    b.bytes(CellHead(row, col, xf));
    // The run count and both numbers of each run are 16-bit in BIFF8 but 8-bit in BIFF5, where
    // they must not exceed 255.
    if (biff_ == 8) {
        b.str16(text, false).u16(static_cast<uint32_t>(runs.size()));
        for (const auto& r : runs) b.u16(r.first).u16(r.second);
    } else {
        b.bstr16(text).u8(static_cast<uint32_t>(runs.size()));
        for (const auto& r : runs) b.u8(r.first).u8(r.second);
    }
    return AddCell(row, col, col, rec::kRString, b);
}

// Booleans and errors share one record id. The last byte tells them apart: 0 here, 1 in Error().
SheetBuilder& SheetBuilder::Bool(uint16_t row, uint16_t col, bool value, uint16_t xf) {
    return AddCell(row, col, col, rec::kBoolErr,
                   Body().bytes(CellHead(row, col, xf)).u8(value ? 1 : 0).u8(0));
}

SheetBuilder& SheetBuilder::Error(uint16_t row, uint16_t col, uint8_t code, uint16_t xf) {
    return AddCell(row, col, col, rec::kBoolErr, Body().bytes(CellHead(row, col, xf)).u8(code).u8(1));
}

// FORMULA: cell, 8-byte cached result, flags, reserved, then a formula of
// one integer token (the reader needs the bytes to be there, not to mean much).
std::string SheetBuilder::FormulaBody(uint16_t row, uint16_t col, uint16_t xf,
                                      const std::string& result) const {
    // `result` has to be exactly 8 bytes, as f64 and SpecialResult make it, or the fields behind
    // it would shift. The 3 is the length of the formula: one token byte and its 16-bit operand.
    return Body().bytes(CellHead(row, col, xf)).bytes(result).u16(0).u32(0).u16(3).u8(0x1E).u16(1);
}

namespace {
// The 0xFFFF in the last two bytes marks the result as no number; read as a double the bits would
// be a NaN. The kind is 0 for a string, 1 for a boolean, 2 for an error and 3 for empty, and byte
// 2 holds the boolean or error code.
std::string SpecialResult(uint8_t kind, uint8_t value) {
    return Body().u8(kind).u8(0).u8(value).u8(0).u8(0).u8(0).u16(0xFFFF);
}
}  // namespace

SheetBuilder& SheetBuilder::FormulaNumber(uint16_t row, uint16_t col, double value, uint16_t xf) {
    return AddCell(row, col, col, rec::kFormula, FormulaBody(row, col, xf, Body().f64(value)));
}

SheetBuilder& SheetBuilder::FormulaString(uint16_t row, uint16_t col, const std::string& text,
                                          uint16_t xf, bool wide) {
    // The cached result says that the value is a string, and the text itself comes in the STRING
    // record behind. Both are in one item, so sorting by row cannot separate them.
    Item item{row, true, col, col, {{rec::kFormula, FormulaBody(row, col, xf, SpecialResult(0, 0))}}};
    if (biff_ != 8) {
        item.records.push_back({rec::kString, Body().bstr16(text)});
        return AddItem(std::move(item));
    }
    // As Excel writes a text longer than a record: the characters go on in
    // CONTINUE records, each opening with the byte that gives their width.
    constexpr size_t kMaxBody = 8224;
    const std::string chars = Body().chars(text, wide);
    const size_t unit = wide ? 2 : 1;
    Body first;
    first.u16(static_cast<uint32_t>(CharCount(text, wide))).u8(wide ? 1 : 0);
    // Dividing by the unit and multiplying again keeps a 16-bit character from being cut in half.
    // After the 3 bytes of count and width, wide text has room for 8221 / 2 * 2 = 8220 bytes, or
    // 4110 characters. Empty text gives a STRING record with count 0 and no CONTINUE.
    size_t at = std::min(chars.size(), (kMaxBody - first.size()) / unit * unit);
    first.bytes(chars.substr(0, at));
    item.records.push_back({rec::kString, first});
    while (at < chars.size()) {
        // One byte goes to the width, so wide text gets 8223 / 2 * 2 = 8222 bytes for each full
        // CONTINUE.
        const size_t n = std::min(chars.size() - at, (kMaxBody - 1) / unit * unit);
        item.records.push_back({rec::kContinue, Body().u8(wide ? 1 : 0).bytes(chars.substr(at, n))});
        at += n;
    }
    return AddItem(std::move(item));
}

SheetBuilder& SheetBuilder::FormulaBool(uint16_t row, uint16_t col, bool value, uint16_t xf) {
    return AddCell(row, col, col, rec::kFormula,
                   FormulaBody(row, col, xf, SpecialResult(1, value ? 1 : 0)));
}

SheetBuilder& SheetBuilder::FormulaError(uint16_t row, uint16_t col, uint8_t code, uint16_t xf) {
    return AddCell(row, col, col, rec::kFormula, FormulaBody(row, col, xf, SpecialResult(2, code)));
}

// The cached result promises a string as in FormulaString, but no STRING record comes with it.
SheetBuilder& SheetBuilder::FormulaTextWithoutString(uint16_t row, uint16_t col, uint16_t xf) {
    return AddCell(row, col, col, rec::kFormula, FormulaBody(row, col, xf, SpecialResult(0, 0)));
}

SheetBuilder& SheetBuilder::FormulaEmpty(uint16_t row, uint16_t col, uint16_t xf) {
    return AddCell(row, col, col, rec::kFormula, FormulaBody(row, col, xf, SpecialResult(3, 0)));
}

SheetBuilder& SheetBuilder::Blank(uint16_t row, uint16_t col, uint16_t xf) {
    return AddCell(row, col, col, rec::kBlank, CellHead(row, col, xf));
}

SheetBuilder& SheetBuilder::MulBlank(uint16_t row, uint16_t firstCol, uint16_t lastCol, uint16_t xf) {
    Body b;
    b.u16(row).u16(firstCol);
    // The counter is wider than the columns, so that a lastCol of 0xFFFF still ends the loop; a
    // 16-bit counter would wrap to 0.
    for (uint32_t c = firstCol; c <= lastCol; ++c) b.u16(xf);
    b.u16(lastCol);
    return AddCell(row, firstCol, lastCol, rec::kMulBlank, b);
}

// The body is not looked into. For the used range and the ROW record the cell counts as column 0,
// whatever column the body names.
SheetBuilder& SheetBuilder::CellRecord(uint16_t row, uint16_t id, const std::string& body) {
    return AddCell(row, 0, 0, id, body);
}

SheetBuilder& SheetBuilder::Raw(uint16_t id, const std::string& body) {
    // Takes the row of the item before it, so that the stable sort in WriteRowBlocks leaves it
    // right behind that item. Ahead of all other items the row is -1, which places it before the
    // first row block. It does not count as a cell.
    int32_t row = items_.empty() ? -1 : items_.back().row;
    return AddItem({row, false, 0, 0, {{id, body}}});
}

SheetBuilder& SheetBuilder::EmbeddedChart(const std::vector<std::pair<uint16_t, std::string>>& records) {
    int32_t row = items_.empty() ? -1 : items_.back().row;
    Body bof;
    if (biff_ == 8) {
        bof.u16(0x0600).u16(static_cast<uint32_t>(SheetType::kChart)).u16(0x0DBB).u16(0x07CC).u32(0).u32(6);
    } else {
        bof.u16(0x0500).u16(static_cast<uint32_t>(SheetType::kChart)).u16(0x0DBB).u16(0x07CC);
    }
    // The chart's records from BOF to EOF form one item, so sorting cannot put cell records inside
    // them. The row is chosen as in Raw().
    Item item{row, false, 0, 0, {{rec::kBof, bof}}};
    for (const auto& r : records) item.records.push_back(r);
    item.records.push_back({rec::kEof, ""});
    return AddItem(std::move(item));
}

SheetBuilder& SheetBuilder::Tail(uint16_t id, const std::string& body) {
    // Kept apart from the items, so these records follow all cells in either layout and come just
    // before the sheet's EOF.
    tail_.push_back({id, body});
    return *this;
}

void SheetBuilder::WriteDimensions(BiffStream& out) const {
    if (omitDims_) return;
    uint32_t d[4] = {0, 0, 0, 0};
    if (explicitDims_) {
        std::copy(dims_, dims_ + 4, d);
    } else {
        bool any = false;
        for (const Item& it : items_) {
            if (!it.isCell) continue;
            // Both ends are exclusive: cells in rows 2 and 5 that span columns 1 to 3 give 2, 6,
            // 1, 4. Items that are no cells are passed over, and with no cell at all the four
            // values stay 0.
            uint32_t r = static_cast<uint32_t>(it.row);
            d[0] = any ? std::min(d[0], r) : r;
            d[1] = any ? std::max(d[1], r + 1) : r + 1;
            d[2] = any ? std::min<uint32_t>(d[2], it.col) : it.col;
            d[3] = any ? std::max<uint32_t>(d[3], it.lastCol + 1u) : it.lastCol + 1u;
            any = true;
        }
    }
    Body b;
    if (biff_ == 8) {
        b.u32(d[0]).u32(d[1]);
    } else {
        b.u16(d[0]).u16(d[1]);
    }
    out.Record(rec::kDimensions, b.u16(d[2]).u16(d[3]).u16(0));
}

// Keeps the order in which items were added and writes no ROW or DBCELL records, so dbCellPos_
// stays empty.
void SheetBuilder::WritePlainCells(BiffStream& out) const {
    for (const Item& it : items_)
        for (const auto& r : it.records) out.Record(r.first, r.second);
}

// One row block: its ROW records, its cell records, then DBCELL with the
// distance back to the first ROW record and the offsets of each row's first cell.
void SheetBuilder::WriteBlock(BiffStream& out, const std::vector<const Item*>& items) {
    std::map<int32_t, std::pair<uint16_t, uint16_t>> rows;  // row -> used column span
    for (const Item* it : items) {
        if (!it->isCell) continue;
        auto found = rows.find(it->row);
        if (found == rows.end()) {
            rows[it->row] = {it->col, static_cast<uint16_t>(it->lastCol + 1)};
        } else {
            found->second.first = std::min(found->second.first, it->col);
            found->second.second = std::max<uint16_t>(found->second.second, it->lastCol + 1);
        }
    }
    size_t firstRow = out.Position();
    // The map yields the rows in ascending order, one ROW record for each row with a cell. The
    // second column number is exclusive. Raw items copy their row from an earlier item, so a block
    // holds at least one cell and thus one ROW record.
    for (const auto& r : rows) {
        out.Record(rec::kRow, Body()
                                  .u16(static_cast<uint32_t>(r.first))
                                  .u16(r.second.first)
                                  .u16(r.second.second)
                                  .u16(0x00FF)
                                  .u16(0)
                                  .u16(0)
                                  .u16(0x0100)
                                  .u16(0x000F));
    }
    std::map<int32_t, size_t> firstCell;
    for (const Item* it : items) {
        // The position has to be noted before the item's records are written. Items that are no
        // cells do not count as the start of a row.
        if (it->isCell && !firstCell.count(it->row)) firstCell[it->row] = out.Position();
        for (const auto& r : it->records) out.Record(r.first, r.second);
    }
    blockRowPos_.push_back(firstRow);
    size_t dbcell = out.Position();
    Body b;
    b.u32(static_cast<uint32_t>(dbcell - firstRow));
    // A ROW record takes 4 + 16 = 20 bytes. The first offset counts from its end, each later one
    // from the first cell of the row before. With ROW records at 1000 and 1020 and cells at 1040
    // and 1058, the offsets are 20 and 18.
    size_t from = firstRow + 20;  // end of the first ROW record
    for (const auto& c : firstCell) {
        b.u16(static_cast<uint32_t>(c.second - from));
        from = c.second;
    }
    // Positions are collected in the order of the blocks, which is the order PatchIndex fills the
    // slots in.
    dbCellPos_.push_back(out.Record(rec::kDbCell, b));
}

void SheetBuilder::WriteRowBlocks(BiffStream& out) {
    std::vector<const Item*> sorted;
    for (const Item& it : items_) sorted.push_back(&it);
    // The sort must be stable: items of the same row keep the order they were added in, which
    // holds a Raw item behind the cell it was added after.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Item* a, const Item* b) { return a->row < b->row; });
    size_t i = 0;
    // Items with row -1 were added before any cell and belong to no block.
    for (; i < sorted.size() && sorted[i]->row < 0; ++i)
        for (const auto& r : sorted[i]->records) out.Record(r.first, r.second);
    while (i < sorted.size()) {
        // A block covers 32 rows: 0 to 31 are block 0, and row 40 falls in block 1. Ranges of 32
        // rows without items produce nothing.
        int32_t block = sorted[i]->row / 32;
        std::vector<const Item*> items;
        for (; i < sorted.size() && sorted[i]->row / 32 == block; ++i) items.push_back(sorted[i]);
        WriteBlock(out, items);
    }
}

// Has to equal the number of WriteBlock calls, because WriteIndex reserves its slots from this
// before the blocks exist. Rows 3, 31 and 40 give blocks 0, 0 and 1, so the result is 2.
size_t SheetBuilder::BlockCount() const {
    if (layout_ != Layout::kRowBlocks) return 0;
    std::vector<int32_t> blocks;
    for (const Item& it : items_)
        if (it.row >= 0) blocks.push_back(it.row / 32);
    std::sort(blocks.begin(), blocks.end());
    return static_cast<size_t>(std::unique(blocks.begin(), blocks.end()) - blocks.begin());
}

// INDEX: the used rows, then one DBCELL position per row block (patched later).
size_t SheetBuilder::WriteIndex(BiffStream& out) const {
    uint32_t rowMic = 0, rowMac = 0;
    for (const Item& it : items_) {
        if (!it.isCell) continue;
        uint32_t r = static_cast<uint32_t>(it.row);
        // rowMac is at least 1 after the first cell, so 0 means that no cell has been seen yet.
        rowMic = rowMac == 0 ? r : std::min(rowMic, r);
        rowMac = std::max(rowMac, r + 1);
    }
    Body b;
    b.u32(0);
    if (biff_ == 8) {
        b.u32(rowMic).u32(rowMac);
    } else {
        b.u16(rowMic).u16(rowMac);
    }
    // The zeros hold the place of the DBCELL positions. Their number fixes the record's length, as
    // patching cannot make it grow.
    b.u32(0).zeros(4 * BlockCount());
    return out.Record(rec::kIndex, b);
}

// The format stores DBCELL positions relative to the workbook globals' BOF.
void SheetBuilder::PatchIndex(BiffStream& out, size_t indexPos, size_t globalsPos) const {
    // Skips the record header and the fixed fields: 4 + 4 + 4 + 4 = 16 bytes in BIFF8, and 4 + 2 +
    // 2 + 4 = 12 in BIFF5, where row numbers are 16-bit.
    size_t first = indexPos + 4 + (biff_ == 8 ? 16 : 12);
    for (size_t k = 0; k < dbCellPos_.size(); ++k)
        out.Patch32(first + 4 * k, static_cast<uint32_t>(dbCellPos_[k] - globalsPos));
}

void SheetBuilder::Write(BiffStream& out, const std::string& bofBody, size_t globalsPos) {
    // Clears what an earlier Write left behind; otherwise a second Stream() call would patch old
    // positions and more slots than INDEX has.
    dbCellPos_.clear();
    blockRowPos_.clear();
    // Stream() reads this position afterwards to fill in the sheet's BOUNDSHEET record.
    bofPos_ = out.Record(rec::kBof, bofBody);
    size_t indexPos = index_ ? WriteIndex(out) : 0;
    WriteDimensions(out);
    if (layout_ == Layout::kRowBlocks) {
        WriteRowBlocks(out);
    } else {
        WritePlainCells(out);
    }
    for (const auto& r : tail_) out.Record(r.first, r.second);
    if (!omitEof_) out.Record(rec::kEof, "");
    // Has to wait until the blocks are written, since WriteBlock is what records the DBCELL
    // positions.
    if (index_) PatchIndex(out, indexPos, globalsPos);
}

// ---------------------------------------------------------------- workbook

WorkbookBuilder::WorkbookBuilder(int biff) : biff_(biff) {
    if (biff != 5 && biff != 8) throw std::invalid_argument("BIFF version must be 5 or 8");
    // Fifteen style XFs take the indexes 0 to 14 and one cell XF takes 15, so the first AddXF()
    // returns 16.
    for (int i = 0; i < 15; ++i) xfs_.push_back({0, true});
    xfs_.push_back({0, false});
}

WorkbookBuilder::~WorkbookBuilder() = default;

WorkbookBuilder& WorkbookBuilder::CodePage(uint16_t codePage) {
    codePage_ = codePage;
    return *this;
}
WorkbookBuilder& WorkbookBuilder::DateMode(uint16_t mode) {
    dateMode_ = mode;
    return *this;
}
WorkbookBuilder& WorkbookBuilder::FilePass() {
    filePass_ = true;
    return *this;
}
WorkbookBuilder& WorkbookBuilder::Encrypt(const CipherChoice& choice) {
    encrypt_ = true;
    cipher_ = choice;
    return *this;
}
WorkbookBuilder& WorkbookBuilder::FilePassRaw(const std::string& body) {
    filePassRaw_ = true;
    filePassBody_ = body;
    return *this;
}
WorkbookBuilder& WorkbookBuilder::Prefix(const std::string& raw) {
    prefix_ = raw;
    return *this;
}
WorkbookBuilder& WorkbookBuilder::OmitGlobalsEof() {
    omitGlobalsEof_ = true;
    return *this;
}
WorkbookBuilder& WorkbookBuilder::GlobalRaw(uint16_t id, const std::string& body) {
    globalRaw_.push_back({id, body});
    return *this;
}
WorkbookBuilder& WorkbookBuilder::GlobalTail(uint16_t id, const std::string& body) {
    globalTail_.push_back({id, body});
    return *this;
}

WorkbookBuilder& WorkbookBuilder::Format(uint16_t index, const std::string& code, bool wide) {
    Body b;
    b.u16(index);
    if (biff_ == 8) {
        b.str16(code, wide);
    } else {
        b.bstr8(code);
    }
    formats_.push_back({rec::kFormat, b});
    return *this;
}

uint16_t WorkbookBuilder::AddXF(uint16_t formatIndex) {
    xfs_.push_back({formatIndex, false});
    // The index of the new entry, to be passed as `xf` to the cell methods. Entries are written in
    // this order and none is removed, so it stays true.
    return static_cast<uint16_t>(xfs_.size() - 1);
}

WorkbookBuilder& WorkbookBuilder::NameRaw(const std::string& name, const std::string& formula,
                                          uint16_t flags, bool wide) {
    Body b;
    // The name's length and the formula's size both stand ahead of the two texts. The length
    // counts characters, not bytes, and `wide` has no effect in BIFF5.
    b.u16(flags).u8(0).u8(static_cast<uint32_t>(CharCount(name, biff_ == 8 && wide)));
    b.u16(static_cast<uint32_t>(formula.size())).u16(0).u16(0).zeros(4);
    if (biff_ == 8) b.u8(wide ? 1 : 0);
    b.chars(name, biff_ == 8 && wide).bytes(formula);
    names_.push_back(b);
    return *this;
}

WorkbookBuilder& WorkbookBuilder::Name(const std::string& name, int16_t ref, uint16_t firstRow,
                                       uint16_t lastRow, uint16_t firstCol, uint16_t lastCol,
                                       uint16_t flags, bool wide) {
    Body f;
    f.u8(0x3B);
    if (biff_ == 8) {
        f.u16(static_cast<uint16_t>(ref)).u16(firstRow).u16(lastRow).u16(firstCol).u16(lastCol);
    } else {
        // The sheet fields name the sheet of the EXTERNSHEET entry the index refers to.
        size_t entry = ref < 0 ? static_cast<size_t>(-ref - 1) : 0;
        // Entries are triples, so the first sheet of entry 1 is at index 4. ExternSheet() must be
        // called before Name() for this lookup to find it; without an entry, the entry number
        // serves as the sheet number.
        uint16_t tab = 3 * entry + 1 < externSheets_.size() ? externSheets_[3 * entry + 1]
                                                           : static_cast<uint16_t>(entry);
        f.u16(static_cast<uint16_t>(ref)).zeros(8).u16(tab).u16(tab);
        // Columns take one byte each here, against two in BIFF8.
        f.u16(firstRow).u16(lastRow).u8(firstCol).u8(lastCol);
    }
    return NameRaw(name, f, flags, wide);
}

WorkbookBuilder& WorkbookBuilder::ExternSheet(uint16_t supBook, uint16_t firstSheet, uint16_t lastSheet) {
    // Kept as a flat list of three values per reference, which Name() and WriteExternSheets() rely
    // on when they index or divide by 3.
    externSheets_.insert(externSheets_.end(), {supBook, firstSheet, lastSheet});
    return *this;
}

WorkbookBuilder& WorkbookBuilder::Sst(const std::vector<SstString>& strings, size_t maxRecordBody) {
    // Sst() and SstRaw() replace each other; the later call decides which form is written.
    haveSst_ = true;
    sstRaw_ = false;
    sst_ = strings;
    sstMax_ = maxRecordBody;
    return *this;
}

WorkbookBuilder& WorkbookBuilder::SstText(const std::vector<std::string>& texts) {
    std::vector<SstString> strings;
    for (const std::string& t : texts) {
        SstString s;
        s.text = t;
        // A byte from 0x80 up means multi-byte UTF-8, which has to be decoded into 16-bit units.
        // Written narrow, the two bytes C3 A9 would count as two characters instead of one.
        s.wide = std::any_of(t.begin(), t.end(), [](char c) { return (c & 0x80) != 0; });
        strings.push_back(s);
    }
    return Sst(strings);
}

WorkbookBuilder& WorkbookBuilder::SstRaw(const std::string& sstBody,
                                         const std::vector<std::string>& continues) {
    haveSst_ = true;
    sstRaw_ = true;
    sstRawBody_ = sstBody;
    sstRawContinues_ = continues;
    return *this;
}

WorkbookBuilder& WorkbookBuilder::WithExtSst(bool on) {
    extSst_ = on;
    return *this;
}

WorkbookBuilder& WorkbookBuilder::SstCounts(uint32_t total, uint32_t unique) {
    // Has an effect on tables given by Sst() or SstText(); a raw table carries its own bytes.
    sstCountsSet_ = true;
    sstTotal_ = total;
    sstUnique_ = unique;
    return *this;
}

SheetBuilder& WorkbookBuilder::AddSheet(const std::string& name, SheetType type, uint8_t visibility,
                                        bool wideName) {
    // Each sheet is allocated by itself, so the reference returned stays valid when the list grows
    // with later sheets.
    sheets_.emplace_back(new SheetBuilder(biff_, name, type, visibility, wideName));
    return *sheets_.back();
}

std::string WorkbookBuilder::BofBody(SheetType type) const {
    Body b;
    b.u16(biff_ == 8 ? 0x0600 : 0x0500).u16(static_cast<uint32_t>(type)).u16(0x0DBB).u16(0x07CC);
    // BIFF8 has 8 more bytes here than BIFF5.
    if (biff_ == 8) b.u32(0x000100C1).u32(0x00000406);
    return b;
}

std::string WorkbookBuilder::XfBody(const Xf& xf) const {
    Body b;
    b.u16(0).u16(xf.format);
    // Style XFs: locked, style flag, no parent (0xFFF); cell XFs: locked, parent 0.
    b.u16(xf.style ? 0xFFF5 : 0x0001);
    // The body comes to 20 bytes in BIFF8 and 16 in BIFF5.
    if (biff_ == 8) {
        b.u8(0x20).u8(0).u8(0).u8(xf.style ? 0 : 0xF8).u32(0).u32(0).u16(0x20C0);
    } else {
        b.u8(0x20).u8(xf.style ? 0 : 0xF8).u32(0x000020C0).u32(0);
    }
    return b;
}

void WorkbookBuilder::WriteXfs(BiffStream& out) const {
    for (const Xf& xf : xfs_) out.Record(rec::kXf, XfBody(xf));
}

void WorkbookBuilder::WriteBoundSheets(BiffStream& out) {
    boundSheetPos_.clear();
    for (const auto& s : sheets_) {
        uint8_t kind = 0;
        switch (s->type_) {
            case SheetType::kMacro: kind = 1; break;
            case SheetType::kChart: kind = 2; break;
            case SheetType::kVbModule: kind = 6; break;
            default: break;
        }
        Body b;
        // The leading 32-bit zero holds the place of the sheet's BOF position, which Stream()
        // patches in once the sheet is written.
        b.u32(0).u8(s->visibility_).u8(kind);
        if (biff_ == 8) {
            b.str8(s->name_, s->wideName_);
        } else {
            b.bstr8(s->name_);
        }
        // Runs parallel to sheets_, so that Stream() can use one index for both.
        boundSheetPos_.push_back(out.Record(rec::kBoundSheet, b));
    }
}

void WorkbookBuilder::WriteExternSheets(BiffStream& out) const {
    if (externSheets_.empty()) return;
    size_t count = externSheets_.size() / 3;
    if (biff_ == 8) {
        // SUPBOOK of this workbook's own sheets precedes the references.
        out.Record(0x01AE, Body().u16(static_cast<uint32_t>(sheets_.size())).u16(0x0401));
        Body b;
        b.u16(static_cast<uint32_t>(count));
        for (uint16_t v : externSheets_) b.u16(v);
        out.Record(rec::kExternSheet, b);
        return;
    }
    out.Record(0x0016, Body().u16(static_cast<uint32_t>(count)));  // EXTERNCOUNT
    for (size_t i = 0; i < count; ++i) {
        // BIFF5 refers to a sheet by name with one record per reference. A sheet number outside
        // the list gives an empty name.
        uint16_t sheet = externSheets_[3 * i + 1];
        std::string name = sheet < sheets_.size() ? sheets_[sheet]->name_ : "";
        out.Record(rec::kExternSheet, Body().u8(static_cast<uint32_t>(name.size() + 1)).u8(3).bytes(name));
    }
}

void WorkbookBuilder::WriteSst(BiffStream& out) const {
    if (!haveSst_) return;
    if (sstRaw_) {
        out.Record(rec::kSst, sstRawBody_);
        for (const std::string& c : sstRawContinues_) out.Record(rec::kContinue, c);
        return;
    }
    uint32_t n = static_cast<uint32_t>(sst_.size());
    std::vector<SstStart> starts;
    // Without SstCounts() both counts are the number of strings, repeated texts included.
    WriteSstRecords(out, sst_, sstMax_, sstCountsSet_ ? sstTotal_ : n, sstCountsSet_ ? sstUnique_ : n,
                    &starts);
    if (!extSst_) return;
    // One entry per bucket of 8 strings: where the bucket's first string starts.
    Body b;
    b.u16(8);
    // With 20 strings the entries are for strings 0, 8 and 16. The positions come from
    // WriteSstString, so a raw table, which returned above, gets no EXTSST.
    for (size_t i = 0; i < starts.size(); i += 8) b.u32(starts[i].streamPos).u16(starts[i].recordOffset).u16(0);
    out.Record(rec::kExtSst, b);
}

void WorkbookBuilder::WriteGlobals(BiffStream& out) {
    out.Record(rec::kBof, BofBody(SheetType::kGlobals));
    // Encrypt() takes precedence over FilePassRaw(), and that over FilePass(). The last two add a
    // FILEPASS record but leave the stream unenciphered.
    if (encrypt_ || filePassRaw_) {
        out.Record(rec::kFilePass, encrypt_ ? FilePassBody(cipher_, biff_) : filePassBody_);
        // Enciphering starts here, so the BOF and FILEPASS records stay readable.
        filePassEnd_ = out.Position();
    } else if (filePass_) {
        if (biff_ == 8) {
            out.Record(rec::kFilePass, Body().u16(1).u16(1).u16(1).zeros(48));
        } else {
            out.Record(rec::kFilePass, Body().u16(0x1234).u16(0x5678));
        }
    }
    // A negative value means that no CODEPAGE record is written.
    if (codePage_ >= 0) out.Record(rec::kCodePage, Body().u16(static_cast<uint32_t>(codePage_)));
    for (const auto& r : globalRaw_) out.Record(r.first, r.second);
    out.Record(rec::kDateMode, Body().u16(dateMode_));
    Body font;
    font.u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0);
    if (biff_ == 8) {
        font.str8("Arial", false);
    } else {
        font.bstr8("Arial");
    }
    out.Record(rec::kFont, font);
    for (const auto& f : formats_) out.Record(f.first, f.second);
    WriteXfs(out);
    WriteBoundSheets(out);
    WriteExternSheets(out);
    for (const std::string& n : names_) out.Record(rec::kName, n);
    WriteSst(out);
    // These come behind the string table, while the GlobalRaw() records stand before DATEMODE.
    for (const auto& r : globalTail_) out.Record(r.first, r.second);
    if (!omitGlobalsEof_) out.Record(rec::kEof, "");
}

std::string WorkbookBuilder::Stream() {
    BiffStream out;
    out.Raw(prefix_);
    // Taken after the prefix, because the index positions count from the globals' BOF and not from
    // the start of the stream.
    size_t globalsPos = out.Position();
    WriteGlobals(out);
    for (size_t i = 0; i < sheets_.size(); ++i) {
        sheets_[i]->Write(out, BofBody(sheets_[i]->type_), globalsPos);
        // The 4 skips the BOUNDSHEET header to reach the position field at the start of its body.
        out.Patch32(boundSheetPos_[i] + 4, static_cast<uint32_t>(sheets_[i]->bofPos_));
    }
    // Must follow all patches: a value patched in later would stand in clear among enciphered
    // bytes.
    if (encrypt_) EncipherStream(out.bytes, filePassEnd_, cipher_, biff_);
    return out.bytes;
}

std::string WorkbookBuilder::File(bool bothStreams) {
    std::string stream = Stream();
    std::vector<CfbEntry> streams;
    // A BIFF8 stream is named Workbook and a BIFF5 one Book. With bothStreams the same bytes are
    // stored under both names, whatever the version.
    if (bothStreams || biff_ == 8) streams.push_back({"Workbook", stream, 0});
    if (bothStreams || biff_ == 5) streams.push_back({"Book", stream, 0});
    return BuildCompoundFile(streams);
}

void WorkbookBuilder::WriteTo(const std::string& path, bool bothStreams) {
    WriteFile(path, File(bothStreams));
}

void WriteFile(const std::string& path, const std::string& contents) {
    // Turns a failed write into an exception, so a test stops here and not later on a missing
    // fixture.
    if (!WriteFileBytes(path, contents)) throw std::runtime_error("cannot write " + path);
}

}  // namespace tqtest
