// The program's junction: it chooses the sheet, the rectangle and the
// first-row-names flag when the library asks, and hands every PutCellValue
// and PutLabel call to a CallHandler, or the cells to the pipeline of a table.
#pragma once

#include <cstdint>
#include <string_view>

#include <tarquell/tarquell.h>

#include "host_call.h"
#include "progress.h"
#include "cell_pipeline.h"

namespace tqcli {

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
    // cells: where the cells go instead of the handler, which then gets the rest.
    HostJunction(const ImportRequest& request, CallHandler& handler, ProgressMeter* progress = nullptr,
                 CellPipeline* cells = nullptr);

    int SetWorksheetSize(int32_t rows, int32_t cols) override;
    int PutCellValue(int32_t row, int32_t col, void* value, CellDataType type, CellFormatInfo* format) override;
    int32_t PutLabel(int32_t col, const char* label, int flag) override;
    int GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type, CellFormatInfo* format) override;
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override;
    void ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) override;

    // The rectangle the import used (after ChooseSelection) and the
    // worksheet size the library asked for.
    const RECT& Selection() const { return m_selection; }
    bool FirstRowNames() const { return m_firstRowNames != 0; }
    int32_t RequestedRows() const { return m_requestedRows; }
    int32_t RequestedCols() const { return m_requestedCols; }
    bool Refused() const { return m_refused; }
    // The table refused a call (and the import stopped at the next cell).
    bool TableRefused() const { return m_tableRefused; }

private:
    // Text the library passed, at most the transfer buffer long.
    std::string_view CellText(const char* chars, const CellFormatInfo* format) const;
    std::string_view TransferText(const char* chars) const;
    [[gnu::noinline]] void NoteProgress(int32_t row);
    // Every cell but a number of `cat` without a progress meter.
    [[gnu::noinline]] int OtherCell(int32_t row, int32_t col, void* value, CellDataType type,
                                    CellFormatInfo* format);
    // The cell as a HostCall to the handler (kept out of the table's path).
    [[gnu::noinline]] int HandOver(int32_t row, int32_t col, void* value, CellDataType type,
                                   CellFormatInfo* format);

    ImportRequest m_request;
    CallHandler& m_handler;
    ProgressMeter* m_progress;
    CellPipeline* m_cells;
    RECT m_selection = {0, 0, -1, -1};
    int m_firstRowNames = 0;
    int32_t m_requestedRows = 0;
    int32_t m_requestedCols = 0;
    bool m_refused = false;
    bool m_tableRefused = false;
    bool m_haveCell = false;
    int32_t m_firstHostRow = 0;
};

}  // namespace tqcli
