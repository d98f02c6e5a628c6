// A whole host session over one file, as a host that imports files from
// strangers runs it: detection, the directory, every visible sheet measured,
// imported with and without first-row names, row look-ups, and the two-pass
// import. Shared by the workbook fuzz target and the reliability tests, so
// that every finding of the one replays in the other.
//
// The session's junction checks every call against the contract and reports
// each violation to a handler (the fuzz target traps there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarquell/TQ_ExcelFilter.h"
#include "tarquell/TQ_Junction.h"

namespace tqtest {

using ViolationHandler = std::function<void(const std::string&)>;

// One call the library made on the junction, kept when a test asks for it.
struct CheckedCall {
    bool label = false;  // PutLabel; otherwise PutCellValue
    int32_t row = 0;     // PutCellValue only
    int32_t col = 0;
    CellDataType type = cdtNone;
    double number = 0;
    std::string text;
    uint16_t width = 0;
    int16_t decimals = 0;
    uint32_t locale = 0;
};

// A junction that checks every argument it receives: values only in the
// transfer buffer, text NUL-terminated within it and as wide as it is long,
// numbers 8 wide and finite (never the "no value" marker 1e300), types of
// the set the library produces, positions inside the block it announced.
class CheckingJunction : public TQ_Junction {
public:
    explicit CheckingJunction(ViolationHandler onViolation = {});

    // ChooseSelection: the sheet-directory index and the first-row-names
    // flag to choose (a negative sheet / flag leaves the library's value);
    // or any change at all through a chooser, applied after them.
    void Choose(int32_t sheetIndex, int firstRowNames);
    void SetChooser(std::function<void(RECT*, int32_t*, int*)> chooser) { chooser_ = std::move(chooser); }
    // The start position of the next DoImport (the junction checks
    // placement against it).
    void SetStart(int32_t row, int32_t col);
    // PutCellValue answer for the n-th call since the last Reset (may throw).
    void SetPutPolicy(std::function<int(size_t)> policy) { putPolicy_ = std::move(policy); }
    void SetMaxExtents(uint32_t rows, uint32_t cols) { maxRows_ = rows, maxCols_ = cols; }
    void SetSizeResult(int result) { sizeResult_ = result; }
    void KeepCalls(bool keep) { keepCalls_ = keep; }
    // Lets NaN and infinities through (to keep fuzzing past a known finding).
    void AllowNonFinite(bool allow) { allowNonFinite_ = allow; }

    // Forgets the calls of the last import (counters, kept calls); the
    // digest runs on over the whole session.
    void Reset();

    size_t Puts() const { return puts_; }
    size_t Labels() const { return labels_; }
    size_t Violations() const { return violations_.size(); }
    const std::vector<std::string>& ViolationTexts() const { return violations_; }
    const std::vector<CheckedCall>& Calls() const { return calls_; }
    uint64_t Digest() const { return digest_; }
    // Mixes a session step's result into the digest.
    void Mix(int64_t value);
    const RECT& Chosen() const { return chosen_; }
    int32_t ChosenSheet() const { return chosenSheet_; }

    int SetWorksheetSize(int32_t rows, int32_t cols) override;
    int PutCellValue(int32_t row, int32_t col, void* value, CellDataType type,
                     CellFormatInfo* format) override;
    int32_t PutLabel(int32_t col, const char* label, int flag) override;
    int GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type,
                     CellFormatInfo* format) override;
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override;
    void ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) override;

    // A violation found outside the junction's own calls.
    void Violation(const std::string& what);

private:
    void MixBytes(const void* data, size_t size);
    bool CheckPosition(int32_t row, int32_t col, const char* call);

    ViolationHandler onViolation_;
    std::vector<std::string> violations_;
    std::vector<CheckedCall> calls_;
    bool keepCalls_ = false;
    bool allowNonFinite_ = false;
    int32_t sheetChoice_ = -1;
    int flagChoice_ = -1;
    std::function<void(RECT*, int32_t*, int*)> chooser_;
    std::function<int(size_t)> putPolicy_;
    uint32_t maxRows_ = 65536, maxCols_ = 256;
    int sizeResult_ = 1;
    int32_t startRow_ = 0, startCol_ = 0;
    RECT chosen_ = {0, 0, -1, -1};
    int32_t chosenSheet_ = 0;
    int chosenFlag_ = 0;
    bool chosenValid_ = false;
    size_t puts_ = 0, labels_ = 0, putCalls_ = 0;
    uint64_t digest_ = 1469598103934665603ull;
};

// The filter with the protected parts a session needs.
class SessionFilter : public TQ_ExcelFilter {
public:
    using TQ_ExcelFilter::SetupSheetNames;
    // Sets the path the member passes read (as DoImport would).
    void SetPath(const std::string& path);
    // The junction ReadGlobalData/ImportExcelData deliver to (as DoImport would).
    void SetJunction(TQ_Junction* junction) { m_pJunction = junction; }
    // The sheet-directory index of each visible worksheet.
    std::vector<int32_t> SheetIndex() const;
    int32_t SheetCount() const { return m_lSheetCount; }
    bool StorageOpen() const { return m_pStorage != nullptr; }
    int32_t CurSheet() const { return m_lCurSheet; }
    const RECT& Selection() const { return m_rcSelection; }
};

struct SessionOptions {
    // Visible sheets taken through the per-sheet steps (the rest are only listed).
    int maxSheets = 1 << 30;
    // Transfer buffer size for the session's junction (0: the default).
    int32_t transferBufferSize = 0;
    ViolationHandler onViolation;
    bool allowNonFinite = false;
    // The filter reads the file's bytes from memory (SetWorkbookInMemory);
    // the static detection calls still read the path.
    bool fromMemory = false;
    // The password the session's filter tries on an encrypted workbook (none when empty).
    std::string password;
};

struct SessionReport {
    short excelFileEx[4] = {0, 0, 0, 0};  // versions 0x1F, 0x10, 0x08, 0x07
    unsigned int streamNewer = 0;
    int password = 0;
    int readNames = 0;
    int32_t sheetCount = -1;            // visible worksheets after ReadSheetNames
    std::vector<int32_t> importResults; // every DoImport, in order
    size_t puts = 0, labels = 0;
    size_t violations = 0;
    std::vector<std::string> violationTexts;  // the first few
    uint64_t digest = 0;                // of every call and every step's result
    double seconds = 0;
};

SessionReport RunHostSession(const std::string& path, const SessionOptions& options = {});

// The workbook fuzz target's reading of an input: a compound file stays as
// it is; any other input is a workbook stream whose first byte names it (0
// "Workbook", 1 "Book", 2 both), returned inside a valid compound file.
std::string WorkbookFileFromInput(const std::string& input);

}  // namespace tqtest
