// Placeholder implementation (to be replaced).
#include "tarquell/TQ_CArray.h"

TQ_CArray::TQ_CArray() : m_nCount(0), m_nAllocBytes(0) {}
TQ_CArray::~TQ_CArray() {}
TQ_CArray::TQ_CArray(const TQ_CArray&) : TQ_CArray() {}
TQ_CArray& TQ_CArray::operator=(const TQ_CArray&) { return *this; }
void TQ_CArray::RemoveAll() {}
void TQ_CArray::Add() {}
int TQ_CArray::GetSize() const { return m_nCount; }

TQ_CStringArray::TQ_CStringArray() : m_pItems(nullptr) {}
TQ_CStringArray::~TQ_CStringArray() {}
TQ_CStringArray::TQ_CStringArray(const TQ_CStringArray&) : TQ_CStringArray() {}
TQ_CStringArray& TQ_CStringArray::operator=(const TQ_CStringArray&) { return *this; }
void TQ_CStringArray::RemoveAll() {}
void TQ_CStringArray::Add(TQ_CString&) {}
void TQ_CStringArray::SetSize(long, int) {}
int TQ_CStringArray::GetUpperBound() const { return GetSize() - 1; }
void TQ_CStringArray::SetAtGrow(int, const TQ_CString&) {}
TQ_CString TQ_CStringArray::GetAt(int) const { return TQ_CString(""); }
const char* TQ_CStringArray::GetText(int, int* length) const {
    if (length != nullptr) *length = 0;
    return "";
}
void TQ_CStringArray::AllocateBuffer(long) {}
void TQ_CStringArray::CleanUp() {}

TQ_CWordArray::TQ_CWordArray() : m_pItems(nullptr) {}
TQ_CWordArray::~TQ_CWordArray() {}
TQ_CWordArray::TQ_CWordArray(const TQ_CWordArray&) : TQ_CWordArray() {}
TQ_CWordArray& TQ_CWordArray::operator=(const TQ_CWordArray&) { return *this; }
void TQ_CWordArray::RemoveAll() {}
void TQ_CWordArray::SetAtGrow(int, unsigned short) {}
unsigned short TQ_CWordArray::GetAt(int) const { return 0; }
void TQ_CWordArray::AllocateBuffer(long) {}

TQ_CDWordArray::TQ_CDWordArray() : m_pItems(nullptr) {}
TQ_CDWordArray::~TQ_CDWordArray() {}
TQ_CDWordArray::TQ_CDWordArray(const TQ_CDWordArray&) : TQ_CDWordArray() {}
TQ_CDWordArray& TQ_CDWordArray::operator=(const TQ_CDWordArray&) { return *this; }
void TQ_CDWordArray::RemoveAll() {}
void TQ_CDWordArray::SetAtGrow(int, uint32_t) {}
uint32_t TQ_CDWordArray::GetAt(int) const { return 0; }
void TQ_CDWordArray::AllocateBuffer(long) {}

TQ_CPtrArray::TQ_CPtrArray() : m_pItems(nullptr) {}
TQ_CPtrArray::~TQ_CPtrArray() {}
void TQ_CPtrArray::RemoveAll() {}
void TQ_CPtrArray::Add(void*) {}
void TQ_CPtrArray::SetSize(int, int) {}
const void* TQ_CPtrArray::GetAt(int) { return nullptr; }
void TQ_CPtrArray::AllocateBuffer(long) {}
void TQ_CPtrArray::CleanUp() {}
