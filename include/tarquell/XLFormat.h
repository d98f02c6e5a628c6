// FORMAT and XF records as the workbook reader keeps them, and their tables.
#pragma once

#include <cstdint>

#include "tarquell/TQ_CArray.h"
#include "tarquell/TQ_CString.h"
#include "tarquell/export.h"

// One FORMAT record: its format index and text (UTF-8 for BIFF8 records, the
// workbook's 8-bit code page for BIFF5).
class TQ_EXPORT CXLFormat {
public:
    CXLFormat();
    // Parses a FORMAT body of at most 8224 bytes.
    CXLFormat(const char* body, int biff8);
    // Parses a FORMAT body of `length` bytes; fields past the end are not read.
    CXLFormat(const char* body, int length, int biff8);
    CXLFormat(const CXLFormat& other);
    CXLFormat& operator=(const CXLFormat& other);
    ~CXLFormat();

    int GetFormatIndex() const;
    const char* GetFormatString() const;

private:
    int32_t m_nFormatIndex;
    int32_t m_nFormatLength;
    TQ_CString m_strFormat;
};

// What the reader keeps of one XF record.
class TQ_EXPORT CXFFormat {
public:
    CXFFormat();
    CXFFormat(const char* body);
    CXFFormat(const char* body, int length);
    CXFFormat(const CXFFormat& other) = default;
    CXFFormat& operator=(const CXFFormat& other);
    ~CXFFormat();

    int GetFormatIndex() const;

private:
    int32_t m_nFormatIndex;
    int32_t m_nXFType;
    int32_t m_nParentXF;
};

class TQ_EXPORT CXLFormatArray : public TQ_CPtrArray {
public:
    CXLFormatArray();
    ~CXLFormatArray();

    // The text of the first FORMAT with this index; "" and 0 when none.
    int FindFormatString(const int& formatIndex, TQ_CString& text);
    void DeleteAllElements();
};

class TQ_EXPORT CXFFormatArray : public TQ_CPtrArray {
public:
    CXFFormatArray();
    ~CXFFormatArray();

    void DeleteAllElements();
};
