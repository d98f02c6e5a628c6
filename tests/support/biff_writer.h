// Test-side writer of BIFF5 and BIFF8 workbook streams, record by record, so
// that each behaviour of the reader gets a small fixture built in code.
//
// Text arguments are UTF-8. Where a record stores 16-bit characters the text
// is converted to UTF-16LE; where it stores 8-bit characters the bytes are
// written as they stand (pass Latin-1 / code-page bytes for non-ASCII text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/biff_cipher.h"

namespace tqtest {

// Record ids the writer emits (and tests may want to name).
namespace rec {
constexpr uint16_t kBof = 0x0809;  // BIFF5 and BIFF8 share this id
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kExternSheet = 0x0017;
constexpr uint16_t kName = 0x0018;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kIndex = 0x020B;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kRow = 0x0208;
constexpr uint16_t kDbCell = 0x00D7;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kRkOld = 0x007E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kMulBlank = 0x00BE;
}  // namespace rec

// BOF substream types (the dt field of BOF).
enum class SheetType : uint16_t {
    kGlobals = 0x0005,
    kVbModule = 0x0006,
    kWorksheet = 0x0010,
    kChart = 0x0020,
    kMacro = 0x0040,
};

// UTF-8 to UTF-16 code units. Invalid bytes become U+FFFD; the 3-byte forms of
// surrogate code points (ED A0 80 ...) pass through as lone surrogates, so that
// fixtures can hold 16-bit text that no conversion accepts.
std::u16string Utf8ToUtf16(const std::string& utf8);

// Little-endian record body builder.
class Body {
public:
    Body& u8(uint32_t v);
    Body& u16(uint32_t v);
    Body& u32(uint32_t v);
    Body& f64(double v);
    Body& bytes(const std::string& raw);
    Body& zeros(size_t count);
    // Characters only, no count or flags: 8-bit as they stand, 16-bit as UTF-16LE.
    Body& chars(const std::string& text, bool wide);
    // BIFF8 string with a 16-bit (XLUnicodeString) or 8-bit (ShortXLUnicodeString)
    // character count, then the flags byte (1 = 16-bit characters), then the characters.
    Body& str16(const std::string& text, bool wide);
    Body& str8(const std::string& text, bool wide);
    // BIFF5 string: 8-bit or 16-bit byte count, then 8-bit characters.
    Body& bstr8(const std::string& text);
    Body& bstr16(const std::string& text);

    size_t size() const { return data_.size(); }
    const std::string& str() const { return data_; }
    operator const std::string&() const { return data_; }

private:
    std::string data_;
};

// Character count of text as a record counts it (UTF-16 units when wide, bytes otherwise).
size_t CharCount(const std::string& text, bool wide);

// A sequence of records: 2-byte id, 2-byte body length, body.
class BiffStream {
public:
    // Appends one record; returns the stream position of its header.
    size_t Record(uint16_t id, const std::string& body);
    // Appends raw bytes (no header).
    void Raw(const std::string& raw) { bytes += raw; }
    size_t Position() const { return bytes.size(); }
    void Patch16(size_t offset, uint16_t value);
    void Patch32(size_t offset, uint32_t value);

    std::string bytes;
};

// One record as read back by ParseRecords.
struct ParsedRecord {
    size_t pos;  // stream position of the header
    uint16_t id;
    std::string body;
};
// Splits a stream into records; stops at a record that runs past the end.
std::vector<ParsedRecord> ParseRecords(const std::string& stream);

// RK values. EncodeRk picks the integer, integer/100, double or double/100 form
// that represents value exactly, and reports false when none does.
bool EncodeRk(double value, uint32_t* rk);
uint32_t RkInt(int32_t value, bool div100 = false);           // needs |value| < 2^29
uint32_t RkDouble(double value, bool div100 = false);         // keeps the 30 high bits
double DecodeRk(uint32_t rk);

// Error codes of BOOLERR / FORMULA results.
namespace err {
constexpr uint8_t kNull = 0x00, kDiv0 = 0x07, kValue = 0x0F, kRef = 0x17, kName = 0x1D,
                  kNum = 0x24, kNa = 0x2A;
}

// One string of the shared string table.
struct SstString {
    // UTF-8 when any part has 16-bit characters (wide, or continueWidth 1);
    // otherwise the 8-bit characters as they stand.
    std::string text;
    bool wide = false;                             // 16-bit characters (at the start)
    std::vector<std::pair<uint16_t, uint16_t>> runs;  // formatting runs (char index, font)
    std::string phonetic;                          // raw ExtRst bytes; non-empty sets fExtSt
    // Width of the characters after a CONTINUE split: -1 same as before, 0 8-bit, 1 16-bit.
    int continueWidth = -1;
};

// Builder of one sheet substream. Obtained from WorkbookBuilder::AddSheet.
class SheetBuilder {
public:
    // Layout. kPlain writes the records in the order they were added; kRowBlocks
    // writes ROW records in blocks of 32 rows, each block's cells after its ROW
    // records and a DBCELL after each block, as spreadsheet writers lay it out.
    enum class Layout { kPlain, kRowBlocks };

    SheetBuilder& SetLayout(Layout layout);
    // INDEX record after BOF listing the DBCELL positions (kRowBlocks only lists any).
    SheetBuilder& WithIndex(bool on = true);
    // DIMENSIONS: computed from the cells unless set explicitly or omitted.
    // Explicit values are as stored: lastRow and lastCol are one past the last used.
    SheetBuilder& Dimensions(uint32_t firstRow, uint32_t rowEnd, uint16_t firstCol, uint16_t colEnd);
    SheetBuilder& OmitDimensions();

    // Cell records. xf is the XF index.
    SheetBuilder& Number(uint16_t row, uint16_t col, double value, uint16_t xf = 15);
    SheetBuilder& Rk(uint16_t row, uint16_t col, uint32_t rk, uint16_t xf = 15, bool oldId = false);
    SheetBuilder& RkValue(uint16_t row, uint16_t col, double value, uint16_t xf = 15);  // encodes
    SheetBuilder& MulRk(uint16_t row, uint16_t firstCol,
                        const std::vector<std::pair<uint16_t, uint32_t>>& xfRk);
    // MULRK of values that have an exact RK form, all with one XF.
    SheetBuilder& MulRkValues(uint16_t row, uint16_t firstCol, const std::vector<double>& values,
                              uint16_t xf = 15);
    SheetBuilder& LabelSst(uint16_t row, uint16_t col, uint32_t index, uint16_t xf = 15);
    // BIFF5: 16-bit length + 8-bit chars. BIFF8: XLUnicodeString (wide chooses 16-bit chars).
    SheetBuilder& Label(uint16_t row, uint16_t col, const std::string& text, uint16_t xf = 15,
                        bool wide = false);
    SheetBuilder& RString(uint16_t row, uint16_t col, const std::string& text,
                          const std::vector<std::pair<uint16_t, uint16_t>>& runs, uint16_t xf = 15);
    SheetBuilder& Bool(uint16_t row, uint16_t col, bool value, uint16_t xf = 15);
    SheetBuilder& Error(uint16_t row, uint16_t col, uint8_t code, uint16_t xf = 15);
    SheetBuilder& FormulaNumber(uint16_t row, uint16_t col, double value, uint16_t xf = 15);
    // Cached string result: FORMULA followed by a STRING record with the text
    // (BIFF8: and CONTINUE records, for a text longer than one record).
    SheetBuilder& FormulaString(uint16_t row, uint16_t col, const std::string& text,
                                uint16_t xf = 15, bool wide = false);
    // A cached string result whose STRING record is missing.
    SheetBuilder& FormulaTextWithoutString(uint16_t row, uint16_t col, uint16_t xf = 15);
    SheetBuilder& FormulaBool(uint16_t row, uint16_t col, bool value, uint16_t xf = 15);
    SheetBuilder& FormulaError(uint16_t row, uint16_t col, uint8_t code, uint16_t xf = 15);
    // Cached empty-string result (no STRING record follows).
    SheetBuilder& FormulaEmpty(uint16_t row, uint16_t col, uint16_t xf = 15);
    SheetBuilder& Blank(uint16_t row, uint16_t col, uint16_t xf = 15);
    SheetBuilder& MulBlank(uint16_t row, uint16_t firstCol, uint16_t lastCol, uint16_t xf = 15);
    // A cell-table record given raw; row places it in kRowBlocks layout.
    SheetBuilder& CellRecord(uint16_t row, uint16_t id, const std::string& body);

    // A non-cell record at this point (kRowBlocks: with the previous record's row).
    SheetBuilder& Raw(uint16_t id, const std::string& body);
    // An embedded chart substream (BOF type chart, the given records, EOF) at this point.
    SheetBuilder& EmbeddedChart(const std::vector<std::pair<uint16_t, std::string>>& records = {});
    // Records after the cell table, before EOF (e.g. WINDOW2).
    SheetBuilder& Tail(uint16_t id, const std::string& body);
    // No EOF record at the end of this sheet.
    SheetBuilder& OmitEof();

    // Positions known after WorkbookBuilder::Stream() has laid the stream out.
    size_t BofPos() const { return bofPos_; }
    const std::vector<size_t>& DbCellPos() const { return dbCellPos_; }
    // For each row block, the position of its first ROW record.
    const std::vector<size_t>& BlockRowPos() const { return blockRowPos_; }
    const std::string& Name() const { return name_; }

private:
    friend class WorkbookBuilder;
    struct Item {
        int32_t row;  // sort key in kRowBlocks layout
        bool isCell;
        uint16_t col;  // first column of a cell record
        uint16_t lastCol;
        std::vector<std::pair<uint16_t, std::string>> records;
    };
    SheetBuilder(int biff, std::string name, SheetType type, uint8_t visibility, bool wideName);
    SheetBuilder& AddCell(uint16_t row, uint16_t col, uint16_t lastCol, uint16_t id,
                          const std::string& body);
    SheetBuilder& AddItem(Item item);
    std::string CellHead(uint16_t row, uint16_t col, uint16_t xf) const;
    std::string FormulaBody(uint16_t row, uint16_t col, uint16_t xf, const std::string& result) const;

    void Write(BiffStream& out, const std::string& bofBody, size_t globalsPos);
    size_t BlockCount() const;
    size_t WriteIndex(BiffStream& out) const;
    void PatchIndex(BiffStream& out, size_t indexPos, size_t globalsPos) const;
    void WriteDimensions(BiffStream& out) const;
    void WritePlainCells(BiffStream& out) const;
    void WriteRowBlocks(BiffStream& out);
    void WriteBlock(BiffStream& out, const std::vector<const Item*>& items);

    int biff_;
    std::string name_;
    SheetType type_;
    uint8_t visibility_;
    bool wideName_;
    Layout layout_ = Layout::kPlain;
    bool index_ = false;
    bool omitDims_ = false;
    bool explicitDims_ = false;
    uint32_t dims_[4] = {0, 0, 0, 0};
    bool omitEof_ = false;
    std::vector<Item> items_;
    std::vector<std::pair<uint16_t, std::string>> tail_;
    size_t bofPos_ = 0;
    std::vector<size_t> dbCellPos_;
    std::vector<size_t> blockRowPos_;
};

// Builder of a whole workbook: the globals substream, then each sheet.
class WorkbookBuilder {
public:
    explicit WorkbookBuilder(int biff);  // 5 or 8
    WorkbookBuilder(const WorkbookBuilder&) = delete;
    WorkbookBuilder& operator=(const WorkbookBuilder&) = delete;
    ~WorkbookBuilder();

    int Biff() const { return biff_; }

    // Globals.
    WorkbookBuilder& CodePage(uint16_t codePage);  // no CODEPAGE record unless set
    WorkbookBuilder& DateMode(uint16_t mode);      // DATEMODE 0 is written by default
    WorkbookBuilder& FilePass();                   // FILEPASS right after the globals' BOF
    // The stream encrypted with choice's scheme and password: FILEPASS right
    // after the globals' BOF, every record behind it enciphered.
    WorkbookBuilder& Encrypt(const CipherChoice& choice);
    // FILEPASS of this body right after the globals' BOF; nothing enciphered.
    WorkbookBuilder& FilePassRaw(const std::string& body);
    // FORMAT record; wide picks 16-bit characters (BIFF8 only).
    WorkbookBuilder& Format(uint16_t index, const std::string& code, bool wide = false);
    // Appends a cell XF with that number format; returns its XF index (16 for the
    // first). The default set, as in real files: style XFs 0-14, cell XF 15 (format 0).
    uint16_t AddXF(uint16_t formatIndex);
    // Defined name with a 3-D area formula. BIFF8: ref is the EXTERNSHEET entry
    // index; BIFF5: ref is the signed EXTERNSHEET index as stored (negative = own book,
    // -1 the first EXTERNSHEET record), and the sheet fields take that entry's sheet
    // (add the ExternSheet entries first).
    WorkbookBuilder& Name(const std::string& name, int16_t ref, uint16_t firstRow, uint16_t lastRow,
                          uint16_t firstCol, uint16_t lastCol, uint16_t flags = 0, bool wide = false);
    // NAME with an arbitrary formula (rgce) after the name.
    WorkbookBuilder& NameRaw(const std::string& name, const std::string& formula, uint16_t flags = 0,
                             bool wide = false);
    // BIFF8 EXTERNSHEET entry (supbook, first sheet, last sheet).
    // BIFF5: an EXTERNSHEET record naming sheet firstSheet of this workbook (supBook unused).
    WorkbookBuilder& ExternSheet(uint16_t supBook, uint16_t firstSheet, uint16_t lastSheet);
    // Shared strings, written as SST + CONTINUE records of at most maxRecordBody bytes each.
    WorkbookBuilder& Sst(const std::vector<SstString>& strings, size_t maxRecordBody = 8224);
    WorkbookBuilder& SstText(const std::vector<std::string>& texts);  // 8-bit, or 16-bit when non-ASCII
    // SST given raw: the SST body and the bodies of the CONTINUE records after it.
    WorkbookBuilder& SstRaw(const std::string& sstBody, const std::vector<std::string>& continues = {});
    // EXTSST after the SST (8 strings per bucket); the reader has no use for it,
    // real files carry it.
    WorkbookBuilder& WithExtSst(bool on = true);
    // The unique/total counts written in the SST header (default: the real count).
    WorkbookBuilder& SstCounts(uint32_t total, uint32_t unique);
    // A raw record among the globals, before the BOUNDSHEETs.
    WorkbookBuilder& GlobalRaw(uint16_t id, const std::string& body);
    // A raw record at the end of the globals, before EOF.
    WorkbookBuilder& GlobalTail(uint16_t id, const std::string& body);
    // Raw bytes before the globals' BOF (moves every position).
    WorkbookBuilder& Prefix(const std::string& raw);
    // No EOF record at the end of the globals.
    WorkbookBuilder& OmitGlobalsEof();

    // Sheets, in BOUNDSHEET order. visibility: 0 visible, 1 hidden, 2 very hidden.
    // wideName: BIFF8 name stored with 16-bit characters. The reference stays
    // valid for the builder's lifetime.
    SheetBuilder& AddSheet(const std::string& name, SheetType type = SheetType::kWorksheet,
                           uint8_t visibility = 0, bool wideName = false);
    SheetBuilder& Sheet(size_t index) { return *sheets_[index]; }
    size_t SheetCount() const { return sheets_.size(); }

    // The workbook stream (lays everything out; positions become valid).
    std::string Stream();
    // Compound file holding the stream as "Workbook" (BIFF8) or "Book" (BIFF5),
    // or under both names.
    std::string File(bool bothStreams = false);
    void WriteTo(const std::string& path, bool bothStreams = false);

    // Known after Stream(): the position of each BOUNDSHEET record.
    const std::vector<size_t>& BoundSheetPos() const { return boundSheetPos_; }

private:
    struct Xf {
        uint16_t format;
        bool style;
    };
    void WriteGlobals(BiffStream& out);
    void WriteXfs(BiffStream& out) const;
    void WriteBoundSheets(BiffStream& out);
    void WriteExternSheets(BiffStream& out) const;
    void WriteSst(BiffStream& out) const;
    std::string BofBody(SheetType type) const;
    std::string XfBody(const Xf& xf) const;

    int biff_;
    std::string prefix_;
    int codePage_ = -1;
    uint16_t dateMode_ = 0;
    bool filePass_ = false;
    bool encrypt_ = false;
    CipherChoice cipher_;
    bool filePassRaw_ = false;
    std::string filePassBody_;
    size_t filePassEnd_ = 0;
    bool omitGlobalsEof_ = false;
    std::vector<std::pair<uint16_t, std::string>> formats_;  // FORMAT bodies
    std::vector<Xf> xfs_;
    std::vector<std::string> names_;  // NAME bodies
    std::vector<uint16_t> externSheets_;  // flattened triples
    bool haveSst_ = false;
    std::vector<SstString> sst_;
    size_t sstMax_ = 8224;
    bool sstCountsSet_ = false;
    uint32_t sstTotal_ = 0, sstUnique_ = 0;
    bool sstRaw_ = false;
    bool extSst_ = false;
    std::string sstRawBody_;
    std::vector<std::string> sstRawContinues_;
    std::vector<std::pair<uint16_t, std::string>> globalRaw_, globalTail_;
    std::vector<std::unique_ptr<SheetBuilder>> sheets_;
    std::vector<size_t> boundSheetPos_;
};

// Where a shared string's header landed: its stream position and its offset
// from the start of the record (header included) that holds it.
struct SstStart {
    uint32_t streamPos;
    uint16_t recordOffset;
};

// Writes SST + CONTINUE records for strings, splitting at maxRecordBody
// (exposed for tests of the splitter itself). Rules: a string's header is
// never split; a split inside the characters repeats the width byte at the
// start of the CONTINUE; runs and phonetic bytes split anywhere, without one.
void WriteSstRecords(BiffStream& out, const std::vector<SstString>& strings, size_t maxRecordBody,
                     uint32_t total, uint32_t unique, std::vector<SstStart>* starts = nullptr);

// Writes bytes to path; throws std::runtime_error on failure.
void WriteFile(const std::string& path, const std::string& contents);

}  // namespace tqtest
