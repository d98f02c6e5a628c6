/*
 * Drives one filter through a fixed series of steps over a file and folds what comes back into a
 * running digest. The filter calls back into the checking junction, which examines the arguments,
 * mixes them into the digest and gives the host's answer; a breach is noted and the session goes
 * on, unless the handler stops it. The order of steps counts: the path must be set before the
 * directory is read, and the import loop takes its sheets from that directory. The last function
 * turns raw fuzz input into a file that such a session can open.
 */
#include "support/host_session.h"

#include "support/cfb_builder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace tqtest {

namespace {

// The range test relies on the enumerators from cdtBoolean to cdtPercent standing together.
bool IsProducedType(CellDataType type) {
    return type == cdtNone || type == cdtNumber || type == cdtText ||
           (type >= cdtBoolean && type <= cdtPercent);
}

// Labels live outside the transfer buffer; anything longer than this is
// taken as unterminated.
constexpr size_t kLongestLabel = 1 << 20;

}  // namespace

CheckingJunction::CheckingJunction(ViolationHandler onViolation)
    : TQ_Junction(1), onViolation_(std::move(onViolation)) {}

void CheckingJunction::Choose(int32_t sheetIndex, int firstRowNames) {
    sheetChoice_ = sheetIndex;
    flagChoice_ = firstRowNames;
}

void CheckingJunction::SetStart(int32_t row, int32_t col) {
    startRow_ = row;
    startCol_ = col;
}

// Clearing chosenValid_ turns the position check off until the next ChooseSelection, so no import
// is judged by the block of the one before. Violations, the sheet choice and the start position
// stay.
void CheckingJunction::Reset() {
    puts_ = labels_ = putCalls_ = 0;
    calls_.clear();
    chosenValid_ = false;
}

void CheckingJunction::Violation(const std::string& what) {
    // At most 100 texts are kept, which also caps the count that Violations() returns. The handler
    // still hears of every one.
    if (violations_.size() < 100) violations_.push_back(what);
    if (onViolation_) onViolation_(what);
}

void CheckingJunction::MixBytes(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // This is 64-bit FNV-1a: XOR the byte in, then multiply by the FNV prime, with unsigned
    // wraparound. The result depends on the order of the bytes.
    for (size_t i = 0; i < size; ++i) digest_ = (digest_ ^ p[i]) * 1099511628211ull;
}

// Values are widened to 64 bits first, so equal numbers mix alike whatever their type. The bytes
// go in as they lie in memory, so digests compare only between machines of the same byte order.
void CheckingJunction::Mix(int64_t value) { MixBytes(&value, sizeof value); }

bool CheckingJunction::CheckPosition(int32_t row, int32_t col, const char* call) {
    if (!chosenValid_) return true;  // two-pass import: no block was announced
    // Worked out in 64 bits, because the extents come from the file and could overflow 32. With
    // start column 2 and a block from column 1 to 4, columns 2 to 5 are allowed.
    int64_t lastCol = int64_t(startCol_) + chosen_.right - chosen_.left;
    // With first-row names on, the block's top row supplies labels and no data, so one row fewer
    // is placed: start row 3 and block rows 0 to 9 allow rows 3 to 11.
    int64_t lastRow = int64_t(startRow_) + chosen_.bottom - chosen_.top - (chosenFlag_ ? 1 : 0);
    // A negative row skips the row test, which is how PutLabel has only its column checked.
    // PutCellValue therefore tests for negative positions itself.
    bool ok = col >= startCol_ && col <= lastCol && (row < 0 || (row >= startRow_ && row <= lastRow));
    if (!ok)
        Violation(std::string(call) + ": position " + std::to_string(row) + "," + std::to_string(col) +
                  " outside the announced block");
    return ok;
}

// The base class is called for its effect only; the caller gets the answer set through
// SetSizeResult.
int CheckingJunction::SetWorksheetSize(int32_t rows, int32_t cols) {
    Mix(rows);
    Mix(cols);
    TQ_Junction::SetWorksheetSize(rows, cols);
    return sizeResult_;
}

// Checks first, then mixes the call into the digest, keeps it if asked, and answers last. A
// violation does not cut this short, so a faulty call is still counted and answered.
int CheckingJunction::PutCellValue(int32_t row, int32_t col, void* value, CellDataType type,
                                   CellFormatInfo* format) {
    CheckedCall call;
    call.row = row;
    call.col = col;
    call.type = type;
    const char* buffer = static_cast<const char*>(TransferBuffer());
    int32_t size = TransferBufferSize();
    if (value != TransferBuffer() || buffer == nullptr) Violation("PutCellValue: value is not the transfer buffer");
    if (!IsProducedType(type)) Violation("PutCellValue: type " + std::to_string(type));
    if (format == nullptr) {
        Violation("PutCellValue: null format");
    } else {
        call.width = format->m_nWidth;
        call.decimals = format->m_nDecimals;
        call.locale = format->m_lLocaleId;
    }
    // The contents are read only when the value is the transfer buffer, the one block whose size
    // is known here.
    if (buffer != nullptr && value == buffer) {
        if (type == cdtText) {
            // The search is bounded by the buffer's size, so text without an end is reported and
            // not read past.
            const void* nul = size > 0 ? std::memchr(buffer, 0, static_cast<size_t>(size)) : nullptr;
            if (nul == nullptr) {
                Violation("PutCellValue: text not NUL-terminated within the transfer buffer");
            } else {
                call.text.assign(buffer, static_cast<const char*>(nul) - buffer);
                // The width counts the bytes before the NUL: "abc" must come with 3.
                if (format != nullptr && format->m_nWidth != call.text.size())
                    Violation("PutCellValue: width " + std::to_string(format->m_nWidth) + " for text of " +
                              std::to_string(call.text.size()) + " bytes");
                if (format != nullptr && format->m_nDecimals != 0) Violation("PutCellValue: decimals for text");
            }
        } else if (size < static_cast<int32_t>(sizeof(double))) {
            Violation("PutCellValue: a number in a transfer buffer of " + std::to_string(size) + " bytes");
        } else {
            std::memcpy(&call.number, buffer, sizeof(double));
            const std::string at = " at " + std::to_string(row) + "," + std::to_string(col) + " type " +
                                   std::to_string(type);
            if (!allowNonFinite_ && !std::isfinite(call.number)) Violation("PutCellValue: a number that is not finite" + at);
            if (call.number == 1e300) Violation("PutCellValue: the no-value marker 1e300" + at);
            if (format != nullptr && format->m_nWidth != 8)
                Violation("PutCellValue: width " + std::to_string(format->m_nWidth) + " for a number");
        }
    }
    CheckPosition(row, col, "PutCellValue");
    if (row < 0 || col < 0) Violation("PutCellValue: negative position");

    // A leading number keeps the kinds of call apart in the digest: 1 for a cell, 2 for a label, 3
    // for a selection.
    Mix(1);
    Mix(row);
    Mix(col);
    Mix(type);
    if (type == cdtText) {
        MixBytes(call.text.data(), call.text.size());
    } else {
        // The bytes of the double are mixed, not its value, so 0.0 and -0.0 give different
        // digests.
        MixBytes(&call.number, sizeof call.number);
    }
    Mix(call.width);
    Mix(call.decimals);
    Mix(call.locale);

    // Kept before the host's answer, which may be an exception.
    if (keepCalls_) calls_.push_back(std::move(call));
    // The policy's index counts every call, also the refused ones, and moves on before the policy
    // runs, so a policy that throws has still used up its number.
    size_t index = putCalls_++;
    int result = putPolicy_ ? putPolicy_(index) : 1;
    // Only an answer with the lowest bit set counts as a stored cell. Without a policy the answer
    // is 1.
    if (result & 1) ++puts_;
    return result;
}

int32_t CheckingJunction::PutLabel(int32_t col, const char* label, int flag) {
    CheckedCall call;
    call.label = true;
    call.col = col;
    if (label == nullptr) {
        Violation("PutLabel: null label");
    } else {
        // Looks at no more than kLongestLabel bytes. A label that reaches this limit is reported
        // and kept cut to that length.
        size_t len = strnlen(label, kLongestLabel);
        if (len == kLongestLabel) Violation("PutLabel: label without an end");
        call.text.assign(label, len);
    }
    if (flag != 1) Violation("PutLabel: flag " + std::to_string(flag));
    CheckPosition(-1, col, "PutLabel");
    Mix(2);
    Mix(col);
    MixBytes(call.text.data(), call.text.size());
    ++labels_;
    if (keepCalls_) calls_.push_back(std::move(call));
    return 1;
}

// Answers 0 and leaves the out arguments as they were.
int CheckingJunction::GetCellValue(int32_t, int32_t, void** value, CellDataType* type, CellFormatInfo*) {
    if (value == nullptr || type == nullptr) Violation("GetCellValue: null out argument");
    return 0;
}

int CheckingJunction::MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const {
    rows = maxRows_;
    cols = maxCols_;
    return 1;
}

void CheckingJunction::ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) {
    if (selection == nullptr || sheet == nullptr || firstRowNames == nullptr) {
        Violation("ChooseSelection: null argument");
        return;
    }
    // The fixed choices go in first and the chooser after them, so the chooser sees them and has
    // the last word.
    if (sheetChoice_ >= 0) *sheet = sheetChoice_;
    if (flagChoice_ >= 0) *firstRowNames = flagChoice_;
    if (chooser_) chooser_(selection, sheet, firstRowNames);
    // Copied only after the chooser has run, so that later positions are checked against the block
    // the library really gets back.
    chosen_ = *selection;
    chosenSheet_ = *sheet;
    chosenFlag_ = *firstRowNames;
    chosenValid_ = true;
    Mix(3);
    Mix(chosen_.left);
    Mix(chosen_.top);
    Mix(chosen_.right);
    Mix(chosen_.bottom);
}

void SessionFilter::SetPath(const std::string& path) {
    std::strncpy(m_szFileName, path.c_str(), TQ_MAX_PATH - 1);
    // strncpy writes no terminator when the path fills the space. A longer path is cut to
    // TQ_MAX_PATH - 1 bytes.
    m_szFileName[TQ_MAX_PATH - 1] = '\0';
}

std::vector<int32_t> SessionFilter::SheetIndex() const {
    std::vector<int32_t> index;
    for (int32_t i = 0; i < m_waSheetIndex.GetSize(); ++i) index.push_back(m_waSheetIndex.GetAt(i));
    return index;
}

namespace {

// Each step's result goes into the digest, so that two runs of a session
// compare as one number.
class Session {
public:
    Session(const std::string& path, const SessionOptions& options)
        : path_(path), name_(options.fromMemory ? path + ".in-memory" : path), options_(options),
          junction_(options.onViolation) {
        if (options.transferBufferSize > 0) junction_.SetExportBuffer(options.transferBufferSize);
        junction_.AllowNonFinite(options.allowNonFinite);
        if (options.fromMemory) {
            bytes_ = ReadFileBytes(path);
            // A heap block of its own, so that the address checker sees a read past its end.
            image_.reset(new char[bytes_.size() + 1]);
            std::memcpy(image_.get(), bytes_.data(), bytes_.size());
            filter_.SetWorkbookInMemory(image_.get(), bytes_.size());
        }
        if (!options.password.empty()) filter_.SetFilePassword(options.password.c_str());
    }

    SessionReport Run();

private:
    void Detect();
    void Directory();
    void SheetNames();
    void Imports(const std::vector<int32_t>& index);
    void PerSheet(int32_t sheet);
    void Record(int64_t value) { junction_.Mix(value); }

    std::string path_;
    // What the filter's own calls are given: the path, or for a workbook in
    // memory a name that no file has, so that a pass that opened the path
    // instead would fail.
    std::string name_;
    SessionOptions options_;
    std::string bytes_;
    std::unique_ptr<char[]> image_;
    // Members are destroyed in reverse order, so the filter below goes first, while the junction
    // and the memory image it was given still exist. Keep filter_ declared after both.
    CheckingJunction junction_;
    SessionFilter filter_;
    SessionReport report_;
};

// The static calls take the real path, but the password question goes to the filter object and so
// takes name_, which differs for a workbook in memory. The order of kVersions fixes which slot of
// excelFileEx each answer lands in.
void Session::Detect() {
    static const int32_t kVersions[4] = {0x1F, 0x10, 0x08, 0x07};
    for (int i = 0; i < 4; ++i) {
        report_.excelFileEx[i] = TQ_ExcelFilter::IsExcelFileEx(path_.c_str(), kVersions[i]);
        Record(report_.excelFileEx[i]);
    }
    report_.streamNewer = TQ_ExcelFilter::IsExcel5StreamNewer(path_.c_str());
    Record(report_.streamNewer);
    report_.password = filter_.IsFilePswdProtected(name_.c_str());
    Record(report_.password);
}

void Session::Directory() {
    // Must come first: ReadSheetNames takes no path and works on the one stored in the filter.
    filter_.SetPath(name_);
    report_.readNames = filter_.ReadSheetNames();
    report_.sheetCount = filter_.SheetCount();
    Record(report_.readNames);
    Record(report_.sheetCount);
    Record(filter_.IsExcelFile());
    Record(filter_.IsExcelFileEx());
}

void Session::SheetNames() {
    // Buffers too small for most lists, and one that holds any list; the
    // heap keeps a write past their ends visible to the address checker.
    for (int32_t size : {1, 8, 65536}) {
        // The filler is not zero, so a NUL found later was written by the filter and not left over
        // from the allocation.
        std::vector<char> buffer(static_cast<size_t>(size), 0x7F);
        filter_.SetupSheetNames(buffer.data(), size);
        size_t end = 0;
        // The list ends at two NULs in a row, and end stops on the first of them: for "A", NUL,
        // "B", NUL, NUL it is 3. An empty list leaves it at 0. If no pair is found, it stops on
        // the last byte, which the next test then looks at.
        if (buffer[0] != 0)
            while (end + 1 < buffer.size() && !(buffer[end] == 0 && buffer[end + 1] == 0)) ++end;
        if (buffer[end] != 0) junction_.Violation("SetupSheetNames: list without its final NUL");
        // Stops at the end of the list, so the filler behind it stays out of the digest.
        for (size_t i = 0; i < end; ++i) Record(buffer[i]);
    }
}

void Session::Imports(const std::vector<int32_t>& index) {
    // At least one import, also when the directory holds no visible sheet:
    // the driver's refusal paths are part of the session.
    size_t sheets = index.empty() ? 1 : index.size();
    for (size_t i = 0; i < sheets; ++i) {
        for (int names = 0; names < 2; ++names) {
            // The counters and the announced block must be cleared before each import, since the
            // totals below add up what this one import delivered.
            junction_.Reset();
            junction_.Choose(index.empty() ? -1 : index[i], names);
            // The run with names starts at 3,2 instead of 0,0, so the position check also covers
            // an import that is shifted in both directions.
            int32_t startRow = names ? 3 : 0, startCol = names ? 2 : 0;
            junction_.SetStart(startRow, startCol);
            int32_t result = filter_.DoImport(8 + names, &junction_, name_.c_str(), startRow, startCol);
            report_.importResults.push_back(result);
            Record(result);
            report_.puts += junction_.Puts();
            report_.labels += junction_.Labels();
        }
    }
}

void Session::PerSheet(int32_t sheet) {
    // Zeroed because the extent is mixed into the digest even when the measuring fails.
    RECT extent = {0, 0, 0, 0};
    int stats = filter_.SetFileStats(sheet, extent);
    Record(stats);
    Record(extent.left);
    Record(extent.top);
    Record(extent.right);
    Record(extent.bottom);

    // The first rows, the second row block's first, the last and one past it
    // (a file's extent may lie at either end of the 32-bit range).
    const int64_t rows[5] = {extent.top, int64_t{extent.top} + 1, 32, extent.bottom, int64_t{extent.bottom} + 1};
    for (int64_t row : rows) {
        // Only the upper end needs clamping, since rows are only ever raised by one: a bottom of
        // 2147483647 gives 2147483648, which is brought back to 2147483647.
        int32_t clamped = static_cast<int32_t>(std::min<int64_t>(row, std::numeric_limits<int32_t>::max()));
        Record(filter_.SeekToStreamPosition(sheet, clamped));
    }

    // The two-pass import of the sheet SetFileStats selected.
    RECT measured = {0, 0, 0, 0};
    // A sheet that cannot be measured is not imported here. After the Reset no block is announced,
    // so in this import positions are checked only for being negative.
    if (filter_.SetFileStats(sheet, measured)) {
        junction_.Reset();
        filter_.SetJunction(&junction_);
        // The workbook's global data is read before the cells of the sheet.
        Record(filter_.ReadGlobalData());
        Record(filter_.ImportExcelData());
        report_.puts += junction_.Puts();
        report_.labels += junction_.Labels();
    }
}

SessionReport Session::Run() {
    auto start = std::chrono::steady_clock::now();
    Detect();
    Directory();
    SheetNames();
    std::vector<int32_t> index = filter_.SheetIndex();
    // Cuts the list of directory indexes, so that a workbook with many sheets costs no more
    // imports than the options allow.
    if (index.size() > static_cast<size_t>(options_.maxSheets)) index.resize(options_.maxSheets);
    Imports(index);
    // DoImport read the directory again; the per-sheet steps number the
    // visible sheets as it found them.
    int32_t count = filter_.SheetCount();
    for (int32_t sheet = 0; sheet < count && sheet < options_.maxSheets; ++sheet) PerSheet(sheet);
    RECT outside = {0, 0, 0, 0};
    // Sheets count from 0, so count is one past the last. The answer to this request goes into the
    // digest too.
    Record(filter_.SetFileStats(count, outside));
    // Taken after the last step, so that the report covers the whole session. The running time is
    // kept apart from the digest, as it differs between runs of the same file.
    report_.violations = junction_.Violations();
    report_.violationTexts = junction_.ViolationTexts();
    report_.digest = junction_.Digest();
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report_;
}

}  // namespace

SessionReport RunHostSession(const std::string& path, const SessionOptions& options) {
    Session session(path, options);
    return session.Run();
}

std::string WorkbookFileFromInput(const std::string& input) {
    static const char kSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    // The eight bytes are the signature of a compound file. Input shorter than that cannot match,
    // so it is taken as a stream.
    if (input.empty() || input.compare(0, 8, kSignature, 8) == 0) return input;
    std::string stream = input.substr(1);
    std::vector<CfbEntry> entries;
    // The remainder gives every first byte a meaning: 4 leaves 1 and selects "Book", 5 leaves 2
    // and stores the same stream under both names. Input of a single byte gives an empty stream.
    switch (static_cast<unsigned char>(input[0]) % 3) {
        case 0: entries.push_back({"Workbook", stream, 0}); break;
        case 1: entries.push_back({"Book", stream, 0}); break;
        default:
            entries.push_back({"Workbook", stream, 0});
            entries.push_back({"Book", stream, 0});
            break;
    }
    return BuildCompoundFile(entries);
}

}  // namespace tqtest
