#include "biff/record_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tq {

namespace {

bool CurrentPosition(IStream* stream, uint64_t& position) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER now;
    now.QuadPart = 0;
    if (stream->Seek(zero, STREAM_SEEK_CUR, &now) != S_OK) return false;
    position = now.QuadPart;
    return true;
}

HRESULT SeekTo(IStream* stream, uint64_t position) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<int64_t>(position);
    return stream->Seek(move, STREAM_SEEK_SET, nullptr);
}

}  // namespace

RecordReader::RecordReader(IStream* stream, Reads reads) : m_stream(stream), m_exact(reads == kReadExact) {
    // Reading ahead: no more than the stream has bytes (small workbooks stay
    // small), but room for the largest body, so that a whole Read always
    // gives what a body needs even from a stream that holds more than it
    // tells.
    m_readBytes = TQ_ExcelFilter::kRecordBufferSize;
    uint64_t size = 0;
    if (!m_exact) {
        m_readBytes = kChunkBytes;
        if (StreamSize(size) && size < kChunkBytes)
            m_readBytes = std::max<size_t>(static_cast<size_t>(size), TQ_ExcelFilter::kRecordBufferSize);
    }
    m_data.reset(new (std::nothrow) char[kHeadRoom + m_readBytes]);
    if (!m_data) Fail(E_OUTOFMEMORY);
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

bool RecordReader::StreamSize(uint64_t& size) {
    if (m_sizeKnown < 0) {
        STATSTG stat = {};
        m_sizeKnown = SUCCEEDED(m_stream->Stat(&stat, STATFLAG_NONAME)) ? 1 : 0;
        m_size = stat.cbSize.QuadPart;
    }
    size = m_size;
    return m_sizeKnown == 1;
}

bool RecordReader::Position(uint64_t& position) {
    if (!m_positionKnown) {
        // The stream stands just past the bytes read.
        uint64_t now = 0;
        if (!CurrentPosition(m_stream, now)) return false;
        m_base = now - m_end;
        m_positionKnown = true;
    }
    position = m_base + m_offset;
    return true;
}

void RecordReader::Restart(uint64_t position) {
    m_base = position;
    m_offset = m_end = 0;
    m_ended = false;
    m_endHr = S_OK;
    m_skipped = 0;
}

HRESULT RecordReader::Seek(uint64_t position) {
    const HRESULT hr = SeekTo(m_stream, position);
    if (hr == S_OK) {
        Restart(position);
        m_positionKnown = true;
    }
    return hr;
}

bool RecordReader::SeekOver(uint64_t length) {
    // The stream stands at the end of the buffered bytes.
    const size_t buffered = m_end - m_offset;
    LARGE_INTEGER move;
    move.QuadPart = static_cast<int64_t>(length - buffered);
    if (m_stream->Seek(move, STREAM_SEEK_CUR, nullptr) != S_OK) return false;
    Restart(m_base + m_offset + length);
    return true;
}

bool RecordReader::Fill(size_t need) {
    const size_t have = m_end - m_offset;
    if (m_ended) return have >= need;
    // The unread tail goes just in front of where the Read goes, so that
    // reading ahead always fills the same whole chunk.
    char* const into = m_data.get() + kHeadRoom;
    std::memmove(into - have, m_data.get() + m_offset, have);
    m_base += m_offset - (kHeadRoom - have);
    m_offset = kHeadRoom - have;
    const size_t want = m_exact ? need - have : m_readBytes;
    ULONG got = 0;
    const HRESULT hr = m_stream->Read(into, static_cast<ULONG>(want), &got);
    if (got > want) got = static_cast<ULONG>(want);
    m_end = kHeadRoom + got;
    // A Read comes back short only at the end of the stream or on a failure.
    if (got < want) {
        m_ended = true;
        m_endHr = hr;
    }
    return m_end - m_offset >= need;
}

int RecordReader::HeaderBytes() {
    if (Fill(kRecordHeaderBytes)) {
        m_skipped = 0;
        return 0;
    }
    if (m_skipped == 0) return HeaderCut();
    // The body passed over before this header is read after all: the walk
    // ends where one that reads every body ends.
    const unsigned short skipped = m_skipped;
    char* body = nullptr;
    if (Seek(m_skippedAt) != S_OK || Body(skipped, body) != tqBodyRead) return kSkippedBodyShort;
    return Fill(kRecordHeaderBytes) ? 0 : HeaderCut();
}

int RecordReader::HeaderCut() {
    const size_t have = m_end - m_offset;
    m_offset = m_end;
    if (have == 0) return 1;
    if (FAILED(m_endHr)) {
        Fail(m_endHr);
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
    uint64_t here = 0, size = 0;
    if (Position(here) && StreamSize(size) && here + length > size) {
        Seek(size);
        return tqBodyShort;
    }
    return SeekOver(length) ? tqBodyPassedOver : tqBodyShort;
}

int RecordReader::Skip(unsigned short length) {
    char* body = nullptr;
    if (!m_exact || length <= m_end - m_offset || length > TQ_ExcelFilter::kMaxRecordBody) return Body(length, body);
    // A body the stream does not hold whole is read as far as it goes, as a
    // walk that reads it does.
    uint64_t here = 0, size = 0;
    if (!Position(here) || !StreamSize(size) || here + length > size || !SeekOver(length)) return Body(length, body);
    m_skipped = length;
    m_skippedAt = here;
    return tqBodyRead;
}

}  // namespace tq
