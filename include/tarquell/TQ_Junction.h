// The callback object through which the library and its host exchange
// extents, the selection, column labels and every cell value. The order of
// the virtual operations and of the data members is part of the contract with
// hosts that derive from it.
#pragma once

#include <atomic>
#include <cstdint>

#include "tarquell/export.h"
#include "tarquell/wintypes.h"

enum CellDataType {
    cdtNone = 0,
    cdtNumber = 1,
    cdtText = 2,
    cdtReserved3 = 3,
    cdtReserved4 = 4,
    cdtBoolean = 5,
    cdtDate = 6,
    cdtDayMonth = 7,
    cdtMonthYear = 8,
    cdtDateTime = 9,
    cdtTime = 10,
    cdtDateTimeBuiltin = 11,
    cdtDate1904 = 12,
    cdtDayMonth1904 = 13,
    cdtMonthYear1904 = 14,
    cdtDateTime1904 = 15,
    cdtTime1904 = 16,
    cdtDateTimeBuiltin1904 = 17,
    cdtCurrency = 18,
    cdtPercent = 19
};

struct CellFormatInfo {
    uint16_t m_nWidth;     // 8 for a number, the byte length for text
    int16_t m_nDecimals;   // decimal places of a number, 0 for text
    uint32_t m_lLocaleId;  // Windows locale id
};

// Declared for hosts; the library never looks inside it.
struct TQ_Format;

class TQ_EXPORT TQ_Junction {
public:
    // A transfer buffer of this size takes every cell text whole: a BIFF8 cell
    // holds at most 32,767 UTF-16 units, each at most 3 bytes of UTF-8 (a
    // surrogate pair makes 4 bytes of two units), and the NUL. The default
    // buffer of 4096 bytes cuts longer texts; SetExportBuffer(kWholeTextBufferSize)
    // keeps them.
    static constexpr int32_t kWholeTextBufferSize = 32767 * 3 + 1;

    explicit TQ_Junction(int nonInteractive);
    TQ_Junction(const TQ_Junction& other);
    TQ_Junction& operator=(const TQ_Junction& other);

    virtual ~TQ_Junction();
    virtual int SetWorksheetSize(int32_t rows, int32_t cols);
    // Of the result the library reads bit 1 (stop) and bit 0 (stored).
    virtual int PutCellValue(int32_t row, int32_t col, void* value, CellDataType type,
                             CellFormatInfo* format) = 0;
    virtual int32_t PutLabel(int32_t col, const char* label, int flag);
    virtual int GetCellValue(int32_t row, int32_t col, void** value, CellDataType* type,
                             CellFormatInfo* format) = 0;
    virtual int32_t GetLabel(int32_t col, char* buffer, int32_t bufferSize, int flag);
    virtual void PreColumnScan();
    virtual short PostColumnScan(CellDataType* type, TQ_Format* format, int32_t*, int32_t*, int32_t*,
                                 short*);
    virtual int WorkSheetExtents(int32_t& rows, int32_t& cols) const;
    virtual int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const;
    virtual void SelectionRect(RECT* rect) const;
    virtual void CurrentCellPos(POINT* pos) const;
    virtual int InsertCellRect(const RECT* rect);
    virtual const char* PrefsFilePath();
    virtual void ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames);

    int GetState();
    int SetState(int state);
    int RunInteractive() const;
    void* TransferBuffer() const;
    int32_t TransferBufferSize() const;
    int SetExportBuffer(int32_t size);
    int IsDateType(CellDataType type) const;

    static int32_t NumericFormattingWidth();
    static void SetNumericFormattingWidth(int32_t width);
    static bool IsRectNormalized(const RECT& r);
    static bool IsRectASubset(const RECT& outer, const RECT& inner);

protected:
    int32_t m_lMaxRows;
    int32_t m_lMaxCols;
    int m_bNonInteractive;
    int m_nState;
    void* m_pTransferBuffer;
    int32_t m_lTransferBufferSize;
    double m_dSecondsPerDay;
    double m_dDate1904Offset;

    // Process-wide and writable from any thread: the last writer wins.
    static std::atomic<int32_t> s_nNumericFormattingWidth;
};
