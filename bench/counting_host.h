// The benchmark's host: a junction that keeps nothing but counts and sums
// what the library delivers, so that a run measures the library and not a
// host's storage.
#pragma once

#include <cstdint>
#include <string>

#include <tarquell/tarquell.h>

namespace tqbench {

struct ImportTotals {
    uint64_t cells = 0;      // PutCellValue calls
    uint64_t labels = 0;     // PutLabel calls (first row taken as column names)
    uint64_t textBytes = 0;  // bytes of text cells and labels
    double numberSum = 0;    // every value that is not text (numbers, dates, Booleans)
};

class CountingJunction : public TQ_Junction {
public:
    CountingJunction(int32_t directoryIndex, bool header);

    int PutCellValue(int32_t row, int32_t col, void* value, CellDataType type, CellFormatInfo* format) override;
    int32_t PutLabel(int32_t col, const char* label, int flag) override;
    int GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type, CellFormatInfo* format) override;
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override;
    void ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) override;

    const ImportTotals& Totals() const { return m_totals; }

private:
    int32_t m_directoryIndex;
    bool m_header;
    ImportTotals m_totals;
};

// Imports visible worksheet `sheet` of `path` the way a host does: password
// check, sheet directory, sheet size, DoImport. False with a message in
// `error` when any step fails.
bool CountImport(const std::string& path, int32_t sheet, bool header, ImportTotals* totals, std::string* error);

}  // namespace tqbench
