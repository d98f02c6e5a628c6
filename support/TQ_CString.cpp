// Placeholder implementation (to be replaced).
#include "tarquell/TQ_CString.h"

// Allocates nothing. TQ_CStringArray::NewItem starts from this state and then points m_pszData at
// the text behind the object.
TQ_CString::TQ_CString() : m_pszData(nullptr), m_nLength(0) {}
TQ_CString::TQ_CString(const char*) : TQ_CString() {}
TQ_CString::TQ_CString(const char*, int) : TQ_CString() {}
TQ_CString::TQ_CString(const TQ_CString&) : TQ_CString() {}
TQ_CString::~TQ_CString() {}
const TQ_CString& TQ_CString::operator=(const char*) { return *this; }
const TQ_CString& TQ_CString::operator=(const TQ_CString&) { return *this; }
const TQ_CString& TQ_CString::operator=(const TQ_CString*) { return *this; }
const TQ_CString& TQ_CString::operator+=(const TQ_CString&) { return *this; }
const TQ_CString& TQ_CString::operator+=(const TQ_CString*) { return *this; }
const TQ_CString& TQ_CString::operator+=(const char*) { return *this; }
// Hands out the stored pointer as it is, null when none was set; TQ_CStringArray::GetText tests
// for that before using it.
TQ_CString::operator const char*() const { return m_pszData; }
// Returns the stored length without scanning the text, so NULs inside it do not shorten it.
int TQ_CString::GetLength() const { return m_nLength; }
char TQ_CString::GetAt(int) const { return 0; }
void TQ_CString::Format(const char*, ...) {}
void TQ_CString::Init() {}
void TQ_CString::AssignCopy(int, const char*) {}
void TQ_CString::AllocBeforeWrite(int) {}
void TQ_CString::AllocBuffer(int) {}
void TQ_CString::FormatV(const char*, va_list) {}
