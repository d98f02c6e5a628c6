// A host junction for tests: logs every call the library makes, with its
// arguments, in order; answers as configured; checks each call's arguments
// against the contract and records every violation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tarquell/TQ_Junction.h"

namespace tqtest {

struct JunctionEvent {
    enum Kind {
        kMaxExtents,      // MaxWorkSheetExtents
        kChoose,          // ChooseSelection (what it received)
        kUsedExtents,     // WorkSheetExtents
        kSetSize,         // SetWorksheetSize
        kInsert,          // InsertCellRect
        kPut,             // PutCellValue
        kLabel,           // PutLabel
        kGet,             // GetCellValue
    };
    explicit JunctionEvent(Kind k) : kind(k) {}

    Kind kind;
    int32_t row = 0;  // kPut, kGet; rows for kSetSize
    int32_t col = 0;  // kPut, kLabel, kGet; cols for kSetSize
    CellDataType type = cdtNone;  // kPut
    double number = 0;            // kPut with a non-text type
    std::string text;             // kPut with text, kLabel
    uint16_t width = 0;           // kPut
    int16_t decimals = 0;         // kPut
    uint32_t locale = 0;          // kPut
    RECT rect = {0, 0, 0, 0};     // kChoose, kInsert
    int32_t sheet = 0;            // kChoose
    int flag = 0;                 // kChoose (first-row names), kLabel
    int result = 0;               // what the junction answered (if anything)

    // Compact form, e.g. "Put 0,1 t=1 v=3.5 w=8 d=1 l=1033", "Put 2,0 t=2 s=abc w=3 d=0 l=1033",
    // "Label 3 s=Name f=1", "Size 110,7", "Insert 2,10,6,109" (left,top,right,bottom),
    // "Choose 0,0,4,99 s=0 f=1", "MaxExtents", "UsedExtents", "Get 4,1".
    std::string Text() const;
};

class RecordingJunction : public TQ_Junction {
public:
    RecordingJunction();

    // ---- answers (defaults: limits 65536 x 256, used extents 0 x 0, both with
    // result 1; SetWorksheetSize 1; InsertCellRect 0; PutCellValue 1; PutLabel 1;
    // ChooseSelection changes nothing) ----
    void SetMaxExtents(uint32_t rows, uint32_t cols, int result = 1);
    // ChooseSelection: replace what the library passed (each optional).
    void SetSelection(const RECT& rect);
    void SetSheet(int32_t sheet);
    void SetFirstRowNames(int flag);
    // Or any change at all.
    void SetChooser(std::function<void(RECT*, int32_t*, int*)> chooser);
    void SetUsedExtents(int32_t rows, int32_t cols, int result = 1);
    void SetSizeResult(int result);
    void SetInsertResult(int result);
    // PutCellValue answer as a function of the call index (0 for the first call).
    // The function may throw to model a failing host.
    void SetPutPolicy(std::function<int(size_t)> policy);
    void StopAt(size_t call);    // answers 2 at that call, 1 otherwise
    void RefuseAt(size_t call);  // answers 0 at that call, 1 otherwise
    void ThrowAt(size_t call);   // throws std::runtime_error at that call
    void SetLabelResult(int32_t result);

    // ---- the record ----
    const std::vector<JunctionEvent>& Events() const { return events_; }
    std::vector<std::string> Texts() const;                        // every event
    std::vector<std::string> Texts(JunctionEvent::Kind kind) const;  // one kind
    // The kinds in order, as names: "MaxExtents", "Choose", "UsedExtents", "Size",
    // "Insert", "Put", "Label", "Get"; consecutive Put/Label/Get calls collapse to one.
    std::vector<std::string> CallOrder() const;
    std::vector<JunctionEvent> Puts() const;
    size_t Count(JunctionEvent::Kind kind) const;
    // Contract violations, in order (empty when every call was well-formed).
    const std::vector<std::string>& Violations() const { return violations_; }
    void Clear();

    // A stored cell value, as GetCellValue will report it (for tests of the host side).
    void StoreText(int32_t row, int32_t col, const std::string& text);
    void StoreNumber(int32_t row, int32_t col, double value, CellDataType type = cdtNumber);

    // ---- TQ_Junction ----
    int SetWorksheetSize(int32_t rows, int32_t cols) override;
    int PutCellValue(int32_t row, int32_t col, void* value, CellDataType type,
                     CellFormatInfo* format) override;
    int32_t PutLabel(int32_t col, const char* label, int flag) override;
    int GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type,
                     CellFormatInfo* format) override;
    int WorkSheetExtents(int32_t& rows, int32_t& cols) const override;
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override;
    int InsertCellRect(const RECT* rect) override;
    void ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) override;

private:
    struct Stored {
        CellDataType type;
        double number;
        std::string text;
        CellFormatInfo format;
    };
    void Violation(const std::string& what) const;
    bool ReadText(const void* value, std::string* text, const char* call) const;

    // const members of the interface log too.
    mutable std::vector<JunctionEvent> events_;
    mutable std::vector<std::string> violations_;
    uint32_t maxRows_ = 65536, maxCols_ = 256;
    int maxResult_ = 1;
    bool haveSelection_ = false, haveSheet_ = false, haveFlag_ = false;
    RECT selection_ = {0, 0, 0, 0};
    int32_t sheet_ = 0;
    int flag_ = 0;
    std::function<void(RECT*, int32_t*, int*)> chooser_;
    int32_t usedRows_ = 0, usedCols_ = 0;
    int usedResult_ = 1;
    int sizeResult_ = 1;
    int insertResult_ = 0;
    std::function<int(size_t)> putPolicy_;
    size_t putCalls_ = 0;
    int32_t labelResult_ = 1;
    std::map<std::pair<int32_t, int32_t>, Stored> cells_;
};

}  // namespace tqtest
