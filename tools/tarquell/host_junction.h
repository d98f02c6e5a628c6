// The program's junction: it chooses the sheet, the rectangle and the
// first-row-names flag when the library asks, and keeps every PutCellValue
// and PutLabel call, in call order, with a copy of its value (the transfer
// buffer is overwritten by the next cell).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tarquell/tarquell.h>

#include "progress.h"

namespace tqcli {

// 32 bytes a call: a large sheet keeps a million of them.
struct HostCall {
    enum Kind : uint8_t { kCell, kLabel };
    Kind kind;
    uint8_t typeCode;       // kCell: the CellDataType
    uint16_t width;         // kCell: CellFormatInfo as passed
    int16_t decimals;
    int32_t row;            // kCell: host row
    int32_t col;            // host column
    uint32_t localeId;
    uint32_t textLength;
    union {
        double number;        // kCell of every type but cdtText
        uint64_t textOffset;  // cdtText cells and labels: into the junction's text store
    };

    CellDataType type() const { return static_cast<CellDataType>(typeCode); }
    bool HasText() const { return kind == kLabel || typeCode == cdtText; }
};

struct ImportRequest {
    int32_t directoryIndex = 0;  // the sheet, as a sheet-directory index
    bool haveRange = false;      // else the library's rectangle: the sheet's used rows and columns
    RECT range = {0, 0, 0, 0};
    bool firstRowNames = false;
    int32_t limitRows = INT32_MAX;  // refuse a worksheet larger than this
    int32_t limitCols = INT32_MAX;
};

class HostJunction : public TQ_Junction {
public:
    explicit HostJunction(const ImportRequest& request, ProgressMeter* progress = nullptr);

    int SetWorksheetSize(int32_t rows, int32_t cols) override;
    int PutCellValue(int32_t row, int32_t col, void* value, CellDataType type, CellFormatInfo* format) override;
    int32_t PutLabel(int32_t col, const char* label, int flag) override;
    int GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type, CellFormatInfo* format) override;
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override;
    void ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) override;

    const std::vector<HostCall>& Calls() const { return m_calls; }
    size_t TextBytes() const { return m_text.size(); }
    std::string_view Text(const HostCall& call) const {
        if (!call.HasText()) return std::string_view();
        return std::string_view(m_text).substr(call.textOffset, call.textLength);
    }
    // The rectangle the import used (after ChooseSelection) and the
    // worksheet size the library asked for.
    const RECT& Selection() const { return m_selection; }
    bool FirstRowNames() const { return m_firstRowNames != 0; }
    int32_t RequestedRows() const { return m_requestedRows; }
    int32_t RequestedCols() const { return m_requestedCols; }
    bool Refused() const { return m_refused; }

private:
    uint64_t StoreText(const char* text, size_t length);

    void Reserve();

    ImportRequest m_request;
    ProgressMeter* m_progress;
    std::vector<HostCall> m_calls;
    std::string m_text;
    RECT m_selection = {0, 0, -1, -1};
    int m_firstRowNames = 0;
    int32_t m_requestedRows = 0;
    int32_t m_requestedCols = 0;
    bool m_refused = false;
    int32_t m_firstHostRow = 0;
};

}  // namespace tqcli
