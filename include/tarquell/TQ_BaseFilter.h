// The abstract base of the import filters: the current import's junction,
// path, file type and placement, and the file-type registry. The order of the
// virtual operations and of the data members is part of the exported contract.
#pragma once

#include <cstdint>

#include "tarquell/TQ_Junction.h"
#include "tarquell/export.h"
#include "tarquell/wintypes.h"

constexpr int TQ_MAX_PATH = 260;

class TQ_EXPORT TQ_BaseFilter {
public:
    TQ_BaseFilter();
    TQ_BaseFilter(const TQ_BaseFilter& other);
    TQ_BaseFilter& operator=(const TQ_BaseFilter& other);
    virtual ~TQ_BaseFilter();

protected:
    virtual void SetupSystemDefaults();
    virtual void SetupSheetNames(char* buffer, int32_t bufferSize);
    virtual int VerifyFile(const char* path);
    virtual int32_t GetWidestString(int32_t col);

public:
    virtual int SetFileStats(int32_t sheet, RECT& extent);
    virtual int32_t DoImport(int32_t fileType, TQ_Junction* junction, const char* path, int32_t startRow,
                             int32_t startCol) = 0;
    virtual int32_t DoExport(int32_t fileType, TQ_Junction* junction, const char* path, const RECT* area,
                             unsigned int flags) = 0;
    virtual int32_t ResolveWorksheetColumnType(int32_t, int32_t&, int32_t&);

    static int FileTypeSupported(int32_t type);
    static int IsDatabaseType(int32_t type);
    static int IsTextType(int32_t type);
    static int MultiSheetFileType(int32_t type);
    static int32_t CountTextFileRows(const char* path);
    static short DecimalPlaces(double value);

protected:
    int32_t m_lSecondsPerDay;
    int32_t m_lDate1904Offset;
    TQ_Junction* m_pJunction;
    char m_szFileName[TQ_MAX_PATH];
    int32_t m_lFileType;
    int32_t m_lStartRow;
    int32_t m_lStartCol;
    int32_t m_lSheetRows;
    int32_t m_lSheetCols;
    int32_t m_lReserved1;
    RECT m_rcSelection;
    int32_t m_bInsertCells;
    int m_bFirstRowNames;
    int32_t m_lReserved2;
    int32_t m_lReserved3;
    int32_t m_nSeparator;
};
