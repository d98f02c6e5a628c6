// The library's 8-bit string: one owned buffer, no spare capacity, no sharing.
// Operations that copy by length are byte-exact, so a string can also carry
// UTF-16 bytes with embedded zeros.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "tarquell/export.h"

class TQ_EXPORT TQ_CString {
public:
    TQ_CString();
    TQ_CString(const char* text);
    TQ_CString(const char* bytes, int length);
    TQ_CString(const TQ_CString& other);
    ~TQ_CString();

    const TQ_CString& operator=(const char* text);
    const TQ_CString& operator=(const TQ_CString& other);
    const TQ_CString& operator=(const TQ_CString* other);
    const TQ_CString& operator+=(const TQ_CString& other);
    const TQ_CString& operator+=(const TQ_CString* other);
    const TQ_CString& operator+=(const char* text);

    operator const char*() const;
    int GetLength() const;
    char GetAt(int index) const;
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    // Keeps each stored string and its text in one allocation.
    friend class TQ_CStringArray;

    void Init();
    void AssignCopy(int length, const char* bytes);
    void AllocBeforeWrite(int length);
    void AllocBuffer(int length);
    void FormatV(const char* format, va_list arguments);

    char* m_pszData;
    int32_t m_nLength;
};
