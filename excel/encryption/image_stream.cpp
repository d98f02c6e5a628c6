/*
 * Serves reads from a memory block, either at the stream's own position or at one the caller
 * gives; both kinds end in ReadAt. Read and Seek move m_pos while ReadAt leaves it alone, so
 * positional reads do not disturb the cursor. While a pipeline is attached, bytes are copied only
 * after it reports their range deciphered. The object counts its references and deletes itself
 * when the last one is released.
 */
#include "excel/encryption/image_stream.h"

#include <algorithm>
#include <cstring>

namespace tq {

ImageStream::ImageStream(std::shared_ptr<const void> owner, const uint8_t* data, size_t size, IStream* statSource,
                         ImagePipeline* pending)
    : m_owner(std::move(owner)), m_data(data), m_size(size), m_statSource(statSource), m_pending(pending) {
    if (m_statSource != nullptr) m_statSource->AddRef();
}

ImageStream::~ImageStream() {
    if (m_statSource != nullptr) m_statSource->Release();
}

HRESULT ImageStream::Read(void* buffer, ULONG bytes, ULONG* bytesRead) {
    ULONG got = 0;
    const HRESULT hr = ReadAt(m_pos, buffer, bytes, &got);
    m_pos += got;
    if (bytesRead != nullptr) *bytesRead = got;
    return hr;
}

HRESULT ImageStream::ReadAt(uint64_t pos, void* buffer, ULONG bytes, ULONG* bytesRead) const {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (buffer == nullptr) return STG_E_INVALIDPOINTER;
    // Testing pos first keeps m_size - pos from wrapping. With 100 bytes, a request for 20 at 90
    // gives 10, and one at 100 or beyond gives 0 with S_OK.
    const size_t want = pos < m_size ? static_cast<size_t>(std::min<uint64_t>(bytes, m_size - pos)) : 0;
    if (want != 0) {
        // The bytes a failed deciphering left are not the workbook's.
        if (m_pending != nullptr && !m_pending->Ready(pos, want)) return E_OUTOFMEMORY;
        std::memcpy(buffer, m_data + pos, want);
    }
    if (bytesRead != nullptr) *bytesRead = static_cast<ULONG>(want);
    return S_OK;
}

HRESULT ImageStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    uint64_t base;
    switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = m_pos; break;
        case STREAM_SEEK_END: base = m_size; break;
        default: return STG_E_INVALIDFUNCTION;
    }
    uint64_t target;
    if (move.QuadPart < 0) {
        // Adding 1 before negating avoids signed overflow for the lowest 64-bit value, which has
        // no positive counterpart; a move of -5 becomes 4, then 5.
        const uint64_t back = static_cast<uint64_t>(-(move.QuadPart + 1)) + 1;
        if (back > base) return STG_E_INVALIDFUNCTION;
        target = base - back;
    } else {
        const uint64_t ahead = static_cast<uint64_t>(move.QuadPart);
        if (ahead > UINT64_MAX - base) return STG_E_INVALIDFUNCTION;
        target = base + ahead;
    }
    // A target beyond the end is accepted, and reads there return no bytes.
    m_pos = target;
    if (newPosition != nullptr) newPosition->QuadPart = m_pos;
    return S_OK;
}

HRESULT ImageStream::Stat(STATSTG* stat, DWORD statFlag) {
    if (m_statSource == nullptr) return E_NOTIMPL;
    const HRESULT hr = m_statSource->Stat(stat, statFlag);
    // The image can be shorter than the source's reported size when reading stopped early, so the
    // size given is the image's.
    if (SUCCEEDED(hr) && stat != nullptr) stat->cbSize.QuadPart = m_size;
    return hr;
}

ULONG ImageStream::AddRef() { return ++m_refs; }

ULONG ImageStream::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

}  // namespace tq
