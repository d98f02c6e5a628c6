// Every content change builds a new buffer and releases the old one only when
// the new content is in place, so the source of an assignment, an append or a
// format argument may lie inside the string's own buffer. A null text counts
// as "" and a negative length as 0; a length that cannot be held in 32 bits
// raises std::bad_alloc like any failed allocation.
#include "tarquell/TQ_CString.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/format_estimate.h"

namespace {

int32_t CheckedLength(size_t length) {
    if (length > static_cast<size_t>(INT32_MAX - 1)) throw std::bad_alloc();
    return static_cast<int32_t>(length);
}

int32_t TextLength(const char* text) { return text != nullptr ? CheckedLength(std::strlen(text)) : 0; }

// A buffer of length + 1 bytes with its terminator in place.
char* NewBuffer(int32_t length) {
    char* buffer = new char[static_cast<size_t>(length) + 1];
    buffer[length] = '\0';
    return buffer;
}

}  // namespace

TQ_CString::TQ_CString() { Init(); }

// A string made from a null text is an allocated empty string, as is a copy
// of a string that never held content.
TQ_CString::TQ_CString(const char* text) {
    Init();
    AssignCopy(TextLength(text), text);
}

TQ_CString::TQ_CString(const char* bytes, int length) {
    Init();
    AssignCopy(length, bytes);
}

TQ_CString::TQ_CString(const TQ_CString& other) {
    Init();
    AssignCopy(other.m_nLength, other.m_pszData);
}

TQ_CString::~TQ_CString() {
    delete[] m_pszData;
    m_pszData = nullptr;
}

const TQ_CString& TQ_CString::operator=(const char* text) {
    AssignCopy(TextLength(text), text);
    return *this;
}

const TQ_CString& TQ_CString::operator=(const TQ_CString& other) {
    AssignCopy(other.m_nLength, other.m_pszData);
    return *this;
}

const TQ_CString& TQ_CString::operator=(const TQ_CString* other) {
    if (other == nullptr)
        AssignCopy(0, nullptr);
    else
        AssignCopy(other->m_nLength, other->m_pszData);
    return *this;
}

const TQ_CString& TQ_CString::operator+=(const TQ_CString& other) {
    // Both lengths are read before anything changes: `other` may be *this.
    const int32_t own = m_nLength;
    const int32_t added = other.m_pszData != nullptr ? other.m_nLength : 0;
    const int32_t total = CheckedLength(static_cast<size_t>(own) + static_cast<size_t>(added));
    char* joined = NewBuffer(total);
    if (own > 0) std::memcpy(joined, m_pszData, own);
    if (added > 0) std::memcpy(joined + own, other.m_pszData, added);
    delete[] m_pszData;
    m_pszData = joined;
    m_nLength = total;
    return *this;
}

const TQ_CString& TQ_CString::operator+=(const TQ_CString* other) {
    if (other == nullptr) return *this += "";
    return *this += *other;
}

// Text semantics: the current content counts up to its first zero byte.
const TQ_CString& TQ_CString::operator+=(const char* text) {
    const int32_t own = m_pszData != nullptr ? TextLength(m_pszData) : 0;
    const int32_t added = TextLength(text);
    const int32_t total = CheckedLength(static_cast<size_t>(own) + static_cast<size_t>(added));
    char* joined = NewBuffer(total);
    if (own > 0) std::memcpy(joined, m_pszData, own);
    if (added > 0) std::memcpy(joined + own, text, added);
    delete[] m_pszData;
    m_pszData = joined;
    m_nLength = total;
    return *this;
}

TQ_CString::operator const char*() const { return m_pszData; }

int TQ_CString::GetLength() const { return m_nLength; }

char TQ_CString::GetAt(int index) const {
    if (m_pszData == nullptr || index < 0) return '\0';
    // Measured as text, but never beyond the stored content.
    const void* end = std::memchr(m_pszData, '\0', static_cast<size_t>(m_nLength));
    const int32_t measure = end != nullptr ? static_cast<int32_t>(static_cast<const char*>(end) - m_pszData)
                                           : m_nLength;
    return index < measure ? m_pszData[index] : '\0';
}

void TQ_CString::Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

void TQ_CString::Init() {
    m_pszData = nullptr;
    m_nLength = 0;
}

void TQ_CString::AssignCopy(int length, const char* bytes) {
    if (length < 0 || bytes == nullptr) length = 0;
    char* copy = NewBuffer(length);
    if (length > 0) std::memcpy(copy, bytes, static_cast<size_t>(length));
    delete[] m_pszData;
    m_pszData = copy;
    m_nLength = length;
}

void TQ_CString::AllocBeforeWrite(int length) {
    if (length < 0) length = 0;
    char* buffer = NewBuffer(length);
    delete[] m_pszData;
    m_pszData = buffer;
    m_nLength = length;
}

void TQ_CString::AllocBuffer(int length) {
    if (length < 0) length = 0;
    m_pszData = NewBuffer(length);
    m_nLength = length;
}

// Reserves the walk's estimate and formats into it; where the estimate falls
// short (a null text printed as a placeholder, %E, %f of a huge value, a width
// beyond the precision) the buffer is enlarged to what the formatter asked for
// and the text formatted again, so the result is always complete. A format the
// formatter refuses (an unconvertible wide text) leaves an empty string.
void TQ_CString::FormatV(const char* format, va_list arguments) {
    if (format == nullptr) format = "";
    int64_t size = tq::EstimateFormatLength(format, arguments);
    std::unique_ptr<char[]> buffer(NewBuffer(CheckedLength(static_cast<size_t>(size))));
    va_list pass;
    va_copy(pass, arguments);
    int written = std::vsnprintf(buffer.get(), static_cast<size_t>(size) + 1, format, pass);
    va_end(pass);
    if (written > size) {
        size = CheckedLength(static_cast<size_t>(written));
        buffer.reset(NewBuffer(static_cast<int32_t>(size)));
        va_copy(pass, arguments);
        written = std::vsnprintf(buffer.get(), static_cast<size_t>(size) + 1, format, pass);
        va_end(pass);
    }
    if (written < 0 || written > size) buffer[0] = '\0';
    delete[] m_pszData;
    m_pszData = buffer.release();
    m_nLength = TextLength(m_pszData);
}
