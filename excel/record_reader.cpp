#include "excel/record_reader.h"

#include <cstring>
#include <new>

#include "excel/stream_seek.h"

namespace tq {

namespace {

// No more buffer than the stream has bytes (small workbooks stay small), but
// room for the largest body, so that a whole Read always gives what a body
// needs even from a stream that holds more than it tells.
size_t ChunkFor(IStream* stream) {
    constexpr size_t kLeast = TQ_ExcelFilter::kRecordBufferSize;
    STATSTG stat = {};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return RecordReader::kChunkBytes;
    const uint64_t size = stat.cbSize.QuadPart;
    if (size < kLeast) return kLeast;
    return size < RecordReader::kChunkBytes ? static_cast<size_t>(size) : RecordReader::kChunkBytes;
}

}  // namespace

RecordReader::RecordReader(IStream* stream)
    : m_stream(stream), m_chunkBytes(ChunkFor(stream)), m_data(new (std::nothrow) char[kHeadRoom + m_chunkBytes]) {
    if (!m_data) {
        TQ_ExcelFilter::s_hrLastErrorState = E_OUTOFMEMORY;
        return;
    }
    m_positionKnown = CurrentPosition(stream, m_base);
}

RecordReader::~RecordReader() {
    // The stream stands after the buffered bytes; a caller that reads on
    // from it expects it after the last record taken.
    const size_t ahead = m_end - m_offset;
    if (ahead == 0) return;
    LARGE_INTEGER back;
    back.QuadPart = -static_cast<int64_t>(ahead);
    m_stream->Seek(back, STREAM_SEEK_CUR, nullptr);
}

void RecordReader::Restart(uint64_t position) {
    m_base = position;
    m_offset = m_end = 0;
    m_ended = false;
    m_endHr = S_OK;
}

HRESULT RecordReader::Seek(uint64_t position) {
    const HRESULT hr = SeekTo(m_stream, position);
    if (hr == S_OK) {
        Restart(position);
        m_positionKnown = true;
    }
    return hr;
}

bool RecordReader::Fill(size_t need) {
    const size_t have = m_end - m_offset;
    if (m_ended) return have >= need;
    // The unread tail goes just in front of the chunk, so that every Read
    // fills the same whole chunk.
    char* const chunk = m_data.get() + kHeadRoom;
    std::memmove(chunk - have, m_data.get() + m_offset, have);
    m_base += m_offset - (kHeadRoom - have);
    m_offset = kHeadRoom - have;
    ULONG got = 0;
    const HRESULT hr = m_stream->Read(chunk, static_cast<ULONG>(m_chunkBytes), &got);
    if (got > m_chunkBytes) got = static_cast<ULONG>(m_chunkBytes);
    m_end = kHeadRoom + got;
    // A Read comes back short only at the end of the stream or on a failure.
    if (got < m_chunkBytes) {
        m_ended = true;
        m_endHr = hr;
    }
    return m_end - m_offset >= need;
}

int RecordReader::HeaderCut() {
    const size_t have = m_end - m_offset;
    m_offset = m_end;
    if (have == 0) return 1;
    if (FAILED(m_endHr)) {
        TQ_ExcelFilter::s_hrLastErrorState = m_endHr;
        return 2;
    }
    // A stream that ends inside a header has no further records.
    return 1;
}

int RecordReader::BodyAcross(unsigned short length, char*& body) {
    if (length <= TQ_ExcelFilter::kMaxRecordBody) {
        if (Fill(length)) {
            body = m_data.get() + m_offset;
            m_offset += length;
            return tqBodyRead;
        }
        m_offset = m_end;
        return tqBodyShort;
    }
    // Longer than any body BIFF8 allows: passed over, so that the walk stays
    // on record boundaries, unless that would leave the stream.
    uint64_t here = 0;
    STATSTG stat = {};
    if (Position(here) && SUCCEEDED(m_stream->Stat(&stat, STATFLAG_NONAME)) &&
        here + length > stat.cbSize.QuadPart) {
        Seek(stat.cbSize.QuadPart);
        return tqBodyShort;
    }
    // The stream stands at the end of the buffered bytes.
    const size_t buffered = m_end - m_offset;
    LARGE_INTEGER move;
    move.QuadPart = static_cast<int64_t>(length - buffered);
    if (m_stream->Seek(move, STREAM_SEEK_CUR, nullptr) != S_OK) return tqBodyShort;
    Restart(m_base + m_offset + length);
    return tqBodyPassedOver;
}

}  // namespace tq
