// The cells of one import, kept by column for the conversion to Python
// values that follows it: a type byte and an 8-byte value per row of each
// column, text in one UTF-8 arena. Filled by the junction while the import
// runs without the interpreter lock; read with it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tarquell/tarquell.h>

#include "text.h"

namespace tqpy {

// The type byte of a row that received no cell.
constexpr uint8_t kNoCell = 0xFF;

struct Column {
    std::vector<uint8_t> types;  // CellDataType, or kNoCell
    std::vector<double> values;  // the number; for text, TextRef bits
};

class SheetTable {
public:
    // The table's top-left cell in the sheet, and its size as `tarquell cat`
    // lays it out (the rectangle, at most the largest BIFF sheet).
    int32_t top = 0, left = 0;
    int32_t height = 0, width = 0;
    // One past the last row and column that received a cell.
    int32_t filledRows = 0, filledCols = 0;
    uint64_t cells = 0;

    void Put(int32_t row, int32_t col, CellDataType type, double number, std::string_view text);

    int32_t ColumnCount() const { return static_cast<int32_t>(m_columns.size()); }
    // kNoCell outside what was filled.
    uint8_t TypeAt(int32_t row, int32_t col) const {
        if (col < 0 || col >= ColumnCount()) return kNoCell;
        const Column& c = m_columns[static_cast<size_t>(col)];
        return static_cast<size_t>(row) < c.types.size() ? c.types[static_cast<size_t>(row)] : kNoCell;
    }
    double NumberAt(int32_t row, int32_t col) const {
        return m_columns[static_cast<size_t>(col)].values[static_cast<size_t>(row)];
    }
    std::string_view TextAt(int32_t row, int32_t col) const;
    // Frees a column once it has been converted.
    void ReleaseColumn(int32_t col);

private:
    std::vector<Column> m_columns;
    std::string m_text;
};

// The junction of an import into a table: it picks the sheet and the
// rectangle when asked and stores every cell; it never refuses a size.
class TableJunction : public TQ_Junction {
public:
    TableJunction(SheetTable& table, const TextDecoder& text, int32_t directoryIndex, const RECT* range);

    int PutCellValue(int32_t row, int32_t col, void* value, CellDataType type, CellFormatInfo* format) override;
    int GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type, CellFormatInfo* format) override;
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override;
    void ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) override;

    // Stores failed (no memory): the import was stopped.
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    SheetTable& m_table;
    const TextDecoder& m_text;
    int32_t m_directoryIndex;
    bool m_haveRange;
    RECT m_range;
    std::string m_scratch;
    bool m_outOfMemory = false;
};

}  // namespace tqpy
