// Placeholder: FORMAT and XF records and their tables (to be implemented).
#include "tarquell/XLFormat.h"

// Zero index and length, with the string left to its own default. The forms with arguments below
// delegate here, so they start in this same state whatever they are given.
CXLFormat::CXLFormat() : m_nFormatIndex(0), m_nFormatLength(0) {}
CXLFormat::CXLFormat(const char*, int) : CXLFormat() {}
CXLFormat::CXLFormat(const char*, int, int) : CXLFormat() {}
// Takes over all three fields, where the delegating constructors above begin from zero.
CXLFormat::CXLFormat(const CXLFormat& other)
    : m_nFormatIndex(other.m_nFormatIndex), m_nFormatLength(other.m_nFormatLength),
      m_strFormat(other.m_strFormat) {}
CXLFormat& CXLFormat::operator=(const CXLFormat&) { return *this; }
CXLFormat::~CXLFormat() {}
int CXLFormat::GetFormatIndex() const { return m_nFormatIndex; }
const char* CXLFormat::GetFormatString() const { return m_strFormat; }

// All three numbers start at 0, and the two forms that take a string delegate here.
CXFFormat::CXFFormat() : m_nFormatIndex(0), m_nXFType(0), m_nParentXF(0) {}
CXFFormat::CXFFormat(const char*) : CXFFormat() {}
CXFFormat::CXFFormat(const char*, int) : CXFFormat() {}
CXFFormat& CXFFormat::operator=(const CXFFormat&) { return *this; }
CXFFormat::~CXFFormat() {}
int CXFFormat::GetFormatIndex() const { return m_nFormatIndex; }

CXLFormatArray::CXLFormatArray() {}
CXLFormatArray::~CXLFormatArray() {}
int CXLFormatArray::FindFormatString(const int&, TQ_CString&) { return 0; }
void CXLFormatArray::DeleteAllElements() {}
CXFFormatArray::CXFFormatArray() {}
CXFFormatArray::~CXFFormatArray() {}
void CXFFormatArray::DeleteAllElements() {}
