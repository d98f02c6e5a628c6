// BIFF records read through a buffer of the reader's own: one IStream::Read
// per 256 KiB of stream (as much as the compound-file stream buffers, so
// that its reads of that size go straight into this buffer), headers and
// bodies handed out in place. The record
// walks that run over a whole sheet use it instead of a Read per header and
// per body; it keeps the same results as ReadControlBlock and ReadRecordBody,
// and the logical stream position, for the walks that compare or seek
// positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tarquell/TQ_ExcelFilter.h"
#include "tarquell/storage.h"

namespace tq {

class RecordReader {
public:
    static constexpr size_t kChunkBytes = 256 * 1024;

    // Reads on from the stream's current position.
    explicit RecordReader(IStream* stream);
    // Leaves the stream at the reader's position, just past what was taken.
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // False when there was no memory for the buffer (the error state holds
    // E_OUTOFMEMORY); nothing else may be called then.
    bool Ready() const { return m_data != nullptr; }

    // As ReadControlBlock: 0 with the next header's id and body length, 1 when
    // the stream holds no further record, 2 when a read failed (the error
    // state holds its HRESULT).
    int Header(unsigned short& id, unsigned short& length) {
        if (m_end - m_offset < 4 && !Fill(4)) return HeaderCut();
        const auto* h = reinterpret_cast<const unsigned char*>(m_data.get() + m_offset);
        id = static_cast<unsigned short>(h[0] | (h[1] << 8));
        length = static_cast<unsigned short>(h[2] | (h[3] << 8));
        m_offset += 4;
        return 0;
    }

    // As ReadRecordBody, for the header just read: tqBodyRead with `body` at
    // the `length` bytes (valid until the next call that reads or seeks),
    // tqBodyShort, or tqBodyPassedOver for a body longer than any record's.
    int Body(unsigned short length, char*& body) {
        if (length <= m_end - m_offset) {
            body = m_data.get() + m_offset;
            m_offset += length;
            return length > TQ_ExcelFilter::kMaxRecordBody ? tqBodyPassedOver : tqBodyRead;
        }
        return BodyAcross(length, body);
    }

    // The bytes buffered from the next unread one on, for a walk that steps
    // over whole records in place; Consume takes those it stepped over.
    size_t Buffered(const char*& at) const {
        at = m_data.get() + m_offset;
        return m_end - m_offset;
    }
    void Consume(size_t bytes) { m_offset += bytes; }

    // Puts back the header just read, so that the next Header gives it again.
    void UnreadHeader() { m_offset -= 4; }

    // The stream position of the next unread byte; false when the stream
    // could not tell where the reader started.
    bool Position(uint64_t& position) const {
        if (!m_positionKnown) return false;
        position = m_base + m_offset;
        return true;
    }

    // Goes to an absolute stream position, dropping what is buffered.
    HRESULT Seek(uint64_t position);

    // The stream read from. A caller that moves it must Seek the reader
    // before reading through it again.
    IStream* Stream() const { return m_stream; }

private:
    // Room in front of the chunk for the unread tail of the previous one: a
    // body never needs more, so whatever is asked for is contiguous.
    static constexpr size_t kHeadRoom = TQ_ExcelFilter::kRecordBufferSize;

    // Makes `need` bytes from m_offset on available, if the stream has them.
    bool Fill(size_t need);
    int HeaderCut();
    int BodyAcross(unsigned short length, char*& body);
    void Restart(uint64_t position);

    IStream* m_stream;
    size_t m_chunkBytes;  // kChunkBytes, or less for a stream that holds less
    std::unique_ptr<char[]> m_data;
    size_t m_offset = 0;  // next unread byte in m_data
    size_t m_end = 0;     // end of the bytes read into m_data
    uint64_t m_base = 0;  // stream position of m_data[0] (modulo 2^64)
    bool m_positionKnown = false;
    bool m_ended = false;    // the last Read came back short: nothing more follows
    HRESULT m_endHr = S_OK;  // what that Read reported
};

}  // namespace tq
