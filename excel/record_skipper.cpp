/*
 * Reads BIFF records straight from an IStream, either in full or with unwanted bodies stepped over
 * by a seek. A walk alternates Header with Body or Skip. Skip notes the body's length and
 * position, and the next Header clears that note once its four bytes arrive whole. Otherwise
 * Replay goes back and reads the body to settle the result.
 */
#include "excel/record_skipper.h"

#include "excel/stream_seek.h"

namespace tq {

namespace {

constexpr ULONG kHeaderBytes = 4;

void ParseHeader(const unsigned char* header, unsigned short& id, unsigned short& length) {
    // Both fields are little-endian: bytes FC 00 20 20 give id 0x00FC and length 0x2020, or 8224.
    id = static_cast<unsigned short>(header[0] | (header[1] << 8));
    length = static_cast<unsigned short>(header[2] | (header[3] << 8));
}

}  // namespace

int ReadRecordHeader(IStream* stream, unsigned short& id, unsigned short& length) {
    unsigned char header[kHeaderBytes] = {};
    ULONG got = 0;
    const HRESULT hr = stream->Read(header, kHeaderBytes, &got);
    // Tested before the HRESULT, so a read that delivers nothing counts as the end even when it
    // reports failure.
    if (got == 0) return 1;
    if (FAILED(hr)) {
        TQ_ExcelFilter::s_hrLastErrorState = hr;
        return 2;
    }
    // A stream that ends inside a header has no further records.
    if (got < kHeaderBytes) return 1;
    ParseHeader(header, id, length);
    return 0;
}

int ReadRecordBodyInto(IStream* stream, char* buffer, unsigned short length) {
    if (length == 0) return tqBodyRead;
    if (length <= TQ_ExcelFilter::kMaxRecordBody) {
        ULONG got = 0;
        stream->Read(buffer, length, &got);
        // The byte count alone decides; the HRESULT of the read is not looked at.
        return got >= length ? tqBodyRead : tqBodyShort;
    }
    // Longer than any body BIFF8 allows: passed over, so that the walk stays
    // on record boundaries, unless that would leave the stream.
    uint64_t here = 0;
    STATSTG stat = {};
    if (CurrentPosition(stream, here) && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
        here + length > stat.cbSize.QuadPart) {
        SeekTo(stream, stat.cbSize.QuadPart);
        return tqBodyShort;
    }
    LARGE_INTEGER move;
    move.QuadPart = length;
    if (stream->Seek(move, STREAM_SEEK_CUR, nullptr) != S_OK) return tqBodyShort;
    return tqBodyPassedOver;
}

RecordSkipper::RecordSkipper(IStream* stream, char* buffer) : m_stream(stream), m_buffer(buffer) {
    STATSTG stat = {};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
        m_size = stat.cbSize.QuadPart;
        m_sizeKnown = true;
    }
}

int RecordSkipper::Skip(unsigned short length) {
    if (length == 0 || length > TQ_ExcelFilter::kMaxRecordBody || !m_sizeKnown) return Body(length);
    LARGE_INTEGER move;
    move.QuadPart = length;
    ULARGE_INTEGER after;
    after.QuadPart = 0;
    if (m_stream->Seek(move, STREAM_SEEK_CUR, &after) != S_OK || after.QuadPart < length) return Body(length);
    const uint64_t start = after.QuadPart - length;
    // With a size of 1000, a 20-byte body at 990 ends at 1010, so the stream returns to 990 and
    // Body finds only 10 bytes.
    if (after.QuadPart > m_size) {
        // A body the stream does not hold whole: read what there is, as the
        // reading walk does.
        if (SeekTo(m_stream, start) != S_OK) return tqBodyShort;
        return Body(length);
    }
    // Never 0 here, since empty bodies went to Body above; 0 can therefore mean that no skip is
    // pending.
    m_skipped = length;
    m_skippedAt = start;
    return tqBodyRead;
}

int RecordSkipper::Header(unsigned short& id, unsigned short& length) {
    if (m_skipped == 0) return ReadRecordHeader(m_stream, id, length);
    unsigned char header[kHeaderBytes] = {};
    ULONG got = 0;
    const HRESULT hr = m_stream->Read(header, kHeaderBytes, &got);
    if (SUCCEEDED(hr) && got == kHeaderBytes) {
        m_skipped = 0;
        ParseHeader(header, id, length);
        return 0;
    }
    return Replay(id, length);
}

int RecordSkipper::Replay(unsigned short& id, unsigned short& length) {
    const unsigned short skipped = m_skipped;
    // Cleared first, so a later Header does not replay the same body again.
    m_skipped = 0;
    if (SeekTo(m_stream, m_skippedAt) != S_OK) return kSkippedBodyShort;
    if (Body(skipped) != tqBodyRead) return kSkippedBodyShort;
    return ReadRecordHeader(m_stream, id, length);
}

}  // namespace tq
