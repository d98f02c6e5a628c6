// The import filter for Excel workbooks: BIFF5 ("Book") and BIFF8
// ("Workbook") streams inside an OLE compound file. The order of the virtual
// operations and of the data members is part of the exported contract; after
// the documented members the filter keeps its own state behind one pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tarquell/TQ_BaseFilter.h"
#include "tarquell/TQ_CArray.h"
#include "tarquell/TQ_CString.h"
#include "tarquell/TQ_Junction.h"
#include "tarquell/XLFormat.h"
#include "tarquell/export.h"
#include "tarquell/storage.h"
#include "tarquell/wintypes.h"

namespace tq {
struct FilterState;  // the filter's own state (the library's sources only)
class FilterCore;    // the library's internal work on a filter and its state
}

enum OperationType { otImport = 0, otExport = 1 };

// Selects the workbook stream: 0 "Book" (BIFF5), 1 "Workbook" (BIFF8).
enum XLFileStreamTypes { xlBook = 0, xlWorkbook = 1 };

// A process-wide HRESULT that any thread may write (the last writer wins),
// read as plainly as a variable. A thread that has written it reads back its
// own last write, so that imports on several threads at once each find
// their own failure there; a thread that never wrote it reads the last value
// any thread wrote. The library writes it on the thread that called it.
class TQ_EXPORT TQ_LastErrorState {
public:
    constexpr TQ_LastErrorState() : m_hr(0) {}
    operator HRESULT() const;
    TQ_LastErrorState& operator=(HRESULT hr);
    // The last value any thread wrote.
    HRESULT ProcessWide() const { return m_hr.load(std::memory_order_relaxed); }
    TQ_LastErrorState(const TQ_LastErrorState&) = delete;
    TQ_LastErrorState& operator=(const TQ_LastErrorState&) = delete;

private:
    std::atomic<HRESULT> m_hr;
};

// Walk results of reading one record body (ReadRecordBody).
enum TQ_BodyResult {
    tqBodyShort = 0,     // the stream ended or failed inside the body
    tqBodyRead = 1,      // the whole body is in the record buffer
    tqBodyPassedOver = 2 // longer than the record buffer: skipped by a relative seek
};

// How a workbook's "password to open" enciphers its records
// (TQ_ExcelFilter::GetFileEncryption).
enum TQ_FileCipher {
    tqCipherNone = 0,       // not encrypted
    tqCipherXor = 1,        // XOR obfuscation (BIFF5, or BIFF8 type 0)
    tqCipherRc4 = 2,        // RC4 with a 40-bit MD5-derived key (BIFF8 type 1, version 1.1)
    tqCipherCryptoApi = 3,  // RC4 with a 40- to 128-bit SHA-1-derived key (versions 2.2, 3.2, 4.2)
    tqCipherDamaged = 4     // a FILEPASS record that is cut short or names no scheme known here
};

// What GetFileEncryption reports of one workbook.
struct TQ_FileEncryption {
    int32_t scheme;           // TQ_FileCipher
    int32_t versionMajor;     // the FILEPASS version (RC4 schemes), else 0
    int32_t versionMinor;
    int32_t keyBits;          // the RC4 key size in bits, else 0
    int32_t opened;           // 1: the host's or the default password opens it
    int32_t defaultPassword;  // 1: it opened with the default password
};

class TQ_EXPORT TQ_ExcelFilter : public TQ_BaseFilter {
public:
    // Threads that decode a large sheet's records ahead of the calling
    // thread, which alone calls the junction, in stream order, and that
    // convert a large shared-string table. 0 (the default) takes them from
    // the machine's processors; 1 does everything on the calling thread.
    // Process-wide; an import takes the value it starts with.
    static void SetImportThreads(int32_t threads);
    static int32_t ImportThreads();

    // A workbook held in memory instead of a file. From this call on, every
    // pass of this filter reads the compound file in the `size` bytes at
    // `data`: the member detection tests (IsExcelFile, IsExcelFileEx()), the
    // directory, the password check, the size and row look-up, and the cells
    // of both the one-pass and the two-pass import, on the decoding threads
    // too. DoImport and IsFilePswdProtected then take their path as a name
    // only: it need not name a file and may be null. The bytes are not
    // copied; they must stay as they are until the filter is destroyed or
    // this is called again. A null `data` returns the filter to files. The
    // static detection functions read the path they are given, as before.
    void SetWorkbookInMemory(const void* data, size_t size);
    // Whether the passes read a workbook in memory.
    bool WorkbookInMemory() const;

    // A defined name that refers to a rectangular area of a sheet.
    struct NamedRange {
        NamedRange(const std::string& name, int32_t sheet, int32_t firstRow, int32_t firstCol,
                   int32_t lastRow, int32_t lastCol);
        std::string m_sName;
        int32_t m_lSheet;
        int32_t m_lFirstRow;
        int32_t m_lFirstCol;
        int32_t m_lLastRow;
        int32_t m_lLastCol;
    };

    using Pass = int (TQ_ExcelFilter::*)(IStream*);

    // The size of the record buffer every walk uses: the largest BIFF8 body
    // (8224 bytes) plus 4.
    static constexpr int kRecordBufferSize = 8228;
    static constexpr int kMaxRecordBody = 8224;

    TQ_ExcelFilter();
    // A filter owns a storage, a COM initialisation and its tables; copying is
    // withheld rather than letting two filters share them.
    TQ_ExcelFilter(const TQ_ExcelFilter&) = delete;
    TQ_ExcelFilter& operator=(const TQ_ExcelFilter&) = delete;
    ~TQ_ExcelFilter() override;

protected:
    void SetupSheetNames(char* buffer, int32_t bufferSize) override;

public:
    int SetFileStats(int32_t sheet, RECT& extent) override;
    int32_t DoImport(int32_t fileType, TQ_Junction* junction, const char* path, int32_t startRow,
                     int32_t startCol) override;
    int32_t DoExport(int32_t fileType, TQ_Junction* junction, const char* path, const RECT* area,
                     unsigned int flags) override;

    virtual int ImportExcel();
    virtual int ReadGlobalData();
    virtual int ImportExcelData();

protected:
    virtual int AccessExcelFile(const char* path, Pass pass);

public:
    // ---- filter object and driver
    static int FileTypeSupported(int32_t fileType, OperationType op);
    int32_t TQ_Excel_Import();
    int ReadSheetNames();
    int GetExcelExtent();
    int IsFilePswdProtected(const char* path);
    short IsExcelFileEx();
    int IsExcelFile();

    // ---- detection
    static int IsExcel5File(const char* path);
    static int IsExcel8File(const char* path);
    static short IsExcelFileEx(const char* path, int32_t versions);
    static unsigned int IsExcel5StreamNewer(const char* path);

    // ---- passwords
    // The password an import tries on an encrypted workbook before the
    // default one (UTF-8; null clears it). The filter keeps its own copy,
    // wiped when replaced, cleared or when the filter is destroyed.
    void SetFilePassword(const char* utf8);
    // Whether the workbook at `path` is encrypted, how, and whether a
    // password opens it; 1 when the workbook stream could be read, else 0
    // (and `state` says "not encrypted").
    int GetFileEncryption(const char* path, TQ_FileEncryption& state);

    // ---- record stream
    int32_t CountCellsToImport();
    int SeekToStreamPosition(int32_t sheet, int row);

    // ---- directory
    const NamedRange* findNamedRange(const char* name);

    // ---- formats (globals pass of the two-pass import)
    int ReadXLGlobalData(IStream* stream);

    // ---- import loop (data pass of the two-pass import)
    int ImportXLDataCells(IStream* stream);

    // The last HRESULT the library met. After an import's -19: E_ABORT the
    // host stopped or refused a cell, E_POINTER no junction or no transfer
    // buffer that holds a double, STG_E_DOCFILECORRUPT a LABELSST index past
    // the shared strings, STG_E_ACCESSDENIED an encrypted workbook, E_UNEXPECTED
    // a host call that threw, E_OUTOFMEMORY, or what a failed read reported.
    static TQ_LastErrorState s_hrLastErrorState;

    // The code page to convert a workbook's 8-bit (BIFF5) text with, for the
    // value a CODEPAGE record holds: the numbers some writers use for
    // encodings the conversion calls know by another number are mapped
    // (21010 -> 1200, 32768 -> 10000 Mac Roman, 32769 -> 1252), and 0 (no
    // CODEPAGE record) gives 1252; every other value is returned unchanged.
    static int32_t ConversionCodePage(int32_t codePage);

protected:
    // ---- detection
    static short IsExcelFileEx(const char* path, XLFileStreamTypes type);
    static short IsLTExcel5FileEx(const char* path);
    static short TryOpen(FILE** file, const char* path);
    static HRESULT OpenExcelStream(const unsigned int& mode, XLFileStreamTypes type, IStorage* storage,
                                   IStream** stream);
    static int GetExcelStreamModTime(IStream** stream, FILETIME* time);

    // ---- record stream
    char* AllocStreamBuf(IStream* stream);
    int ReadControlBlock(IStream* stream, unsigned short& length, unsigned short& id);
    // Reads a body announced by a header into the record buffer, or passes
    // over one longer than the buffer (TQ_BodyResult).
    int ReadRecordBody(IStream* stream, char* buffer, unsigned short length);
    int IsDataCellType(unsigned short id);
    int SeekPastBOF(IStream* stream, int32_t sheet);
    int GetXLSize(IStream* stream);
    int XLSeekToPosition(IStream* stream);

    // ---- directory
    int ReadXLSheetNames(IStream* stream);
    int CheckXLFilePswdProtection(IStream* stream);

    // ---- formats
    int ProcessFormatRecord(int32_t recordType, const char* body);
    int ProcessFormatRecord(int32_t recordType, const char* body, unsigned short length);
    CellDataType SetCellTypeFromFormat(int32_t xfIndex, uint32_t* localeId);

    // ---- shared strings
    int ProcessSharedStringTable(IStream* stream, char* body, unsigned short length);
    int LoadSharedString(IStream* stream, int32_t index, char* buffer, unsigned short& length,
                         int32_t& position);
    TQ_CString ConvertStringToMultibyte(const TQ_CString& text, unsigned short width);
    int ProcessContinueRecord(IStream* stream, char* buffer, unsigned short& length);

    // ---- cell decoding
    int32_t ProcessXLCell(unsigned short id, char* body, int32_t& count);
    int32_t ProcessXLCell(unsigned short id, char* body, unsigned short length, int32_t& count);
    int ProcessXLArray(int32_t entries, char* body, int32_t& count);
    double xlsrk(int32_t rk);
    double xlsfm(const char* result);
    double xlsbool(unsigned short value);
    int IsDateType1900(CellDataType type);
    int Adjust1900DateValue(double* value);
    short DecimalPlaces(double value, unsigned short xf);
    using TQ_BaseFilter::DecimalPlaces;
    void GetXLPosition(unsigned short id, const char* body, int32_t& row, int32_t& col);
    int RowInBounds(int32_t row);
    int ColInBounds(int32_t col);
    int CellInImportRectangle(int32_t row, int32_t col);
    void IncrementSSPosition();
    void IncrementSSPositionEx(int32_t* row, int32_t* col);
    int IsNextCell(int32_t row, int32_t col);

    // ---- import loop
    int ImportXLCells(IStream* stream);

private:
    static HRESULT OpenExcelStorageAndStream(const char* path, XLFileStreamTypes type, IStorage** storage,
                                             IStream** stream);

protected:
    int m_bBiff5Stream;
    int m_bBiff8Stream;
    TQ_CStringArray m_saSharedStrings;
    TQ_CStringArray m_saSheetNames;
    TQ_CWordArray m_waSheetIndex;
    TQ_CDWordArray m_dwaSheetOffsets;
    int32_t m_lSheetCount;
    int32_t m_lCurSheet;
    int32_t m_lCodePage;
    IStorage* m_pStorage;
    uint64_t m_lGlobalsPos;
    HRESULT m_hrCoInit;
    CXLFormatArray m_aXLFormats;
    CXFFormatArray m_aXFFormats;
    int32_t m_lDateMode;
    int32_t m_lCurRow;
    int32_t m_lCurCol;
    std::vector<NamedRange> m_vNamedRanges;
    std::vector<int32_t> m_vExternSheets;
    int32_t m_lSSRow;
    int32_t m_lSSCol;

private:
    static const int s_bSupportedFileTypes[20][2];
    static const char* const s_XLStreamNames[2];

    // The filter's own state and the one internal class that works on it
    // (the directory walk, the storage and encryption held, the driver's
    // passes, the XF classes and the cell path). Behind one pointer, so that
    // the object's size stays as it is whatever the library keeps.
    std::unique_ptr<tq::FilterState> m_pState;
    friend class tq::FilterCore;
};
