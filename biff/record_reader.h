// The one walk over a workbook stream's BIFF records: every pass, the
// detection and the shared-string table read headers and bodies through it.
// A header is read one way, a body is read or passed over one way, and a
// failure that the error state must tell of leaves through Fail.
//
// Bytes come from the stream in one of two ways, chosen by the walk:
// - kReadAhead: one IStream::Read per 256 KiB of stream (as much as the
//   compound-file stream buffers, so that its reads of that size go straight
//   into this buffer), headers and bodies handed out in place. For the walks
//   that run through a sheet or the globals.
// - kReadExact: one Read per header and one per body, and a body that the
//   walk does not look into passed over by a seek (Skip). For the walks that
//   jump about the stream, or look into a few records among many (the
//   directory over a large shared-string table).
// Either way the results, the error state and the logical stream position
// are those of reading every header and every body with a Read of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tarquell/TQ_ExcelFilter.h"
#include "tarquell/storage.h"

namespace tq {

constexpr size_t kRecordHeaderBytes = 4;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a header is loaded as one little-endian word");

// The id and body length of the record header at `at` (4 bytes), loaded as
// one word: the walks over a sheet's cell table in place read millions.
inline void ParseRecordHeader(const char* at, unsigned short& id, unsigned short& length) {
    uint32_t header;
    std::memcpy(&header, at, kRecordHeaderBytes);
    id = static_cast<unsigned short>(header);
    length = static_cast<unsigned short>(header >> 16);
}

class RecordReader {
public:
    static constexpr size_t kChunkBytes = 256 * 1024;

    enum Reads { kReadAhead, kReadExact };

    // Header results beyond 0, 1 and 2: a body that Skip passed over turned
    // out not to be readable whole (the walk that reads it ends there).
    static constexpr int kSkippedBodyShort = 3;

    // Reads on from the stream's current position.
    explicit RecordReader(IStream* stream, Reads reads = kReadAhead);
    // Leaves the stream at the reader's position, just past what was taken.
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // False when there was no memory for the buffer (the error state holds
    // E_OUTOFMEMORY); nothing else may be called then.
    bool Ready() const { return m_data != nullptr; }

    // The one failure exit of a walk: stores `hr` as the library's last
    // error and gives 0, the result of a failed walk.
    static int Fail(HRESULT hr) {
        TQ_ExcelFilter::s_hrLastErrorState = hr;
        return 0;
    }

    // As ReadControlBlock: 0 with the next header's id and body length, 1 when
    // the stream holds no further record (also when it ends inside a header),
    // 2 when a read failed (the error state holds its HRESULT), or
    // kSkippedBodyShort.
    int Header(unsigned short& id, unsigned short& length) {
        // The slow way only makes the bytes ready: `id` and `length` stay out
        // of it, so that the walks over a sheet keep them in registers.
        if (m_end - m_offset < kRecordHeaderBytes) {
            const int ready = HeaderBytes();
            if (ready != 0) return ready;
        }
        ParseRecordHeader(m_data.get() + m_offset, id, length);
        m_offset += kRecordHeaderBytes;
        return 0;
    }

    // The body announced by the header just read: tqBodyRead with `body` at
    // the `length` bytes (valid until the next call that reads or seeks),
    // tqBodyShort when the stream ends or fails inside it, or
    // tqBodyPassedOver for a body longer than any record's, passed over by a
    // relative seek unless that would leave the stream.
    int Body(unsigned short length, char*& body) {
        if (length <= m_end - m_offset) {
            body = m_data.get() + m_offset;
            m_offset += length;
            return length > TQ_ExcelFilter::kMaxRecordBody ? tqBodyPassedOver : tqBodyRead;
        }
        return BodyAcross(length, body);
    }

    // As Body, for a body the walk does not look into. Reading exactly, one
    // that lies wholly inside the stream is passed over by a seek: tqBodyRead
    // then stands for a whole body that is not in the buffer. Whether its
    // bytes could be read is learnt from the next header: when that one does
    // not come back whole, the body is read after all, so that the walk ends
    // as one that reads it.
    int Skip(unsigned short length);

    // The HRESULT of the Read that last came back short (S_OK at the end of
    // the stream), for the walks that store it when a body is short.
    HRESULT LastReadResult() const { return m_endHr; }

    // The bytes buffered from the next unread one on, for a walk that steps
    // over whole records in place; Consume takes those it stepped over.
    size_t Buffered(const char*& at) const {
        at = m_data.get() + m_offset;
        return m_end - m_offset;
    }
    void Consume(size_t bytes) { m_offset += bytes; }

    // Puts back the header just read, so that the next Header gives it again.
    void UnreadHeader() { m_offset -= kRecordHeaderBytes; }

    // The stream position of the next unread byte; false when the stream
    // cannot tell where it stands.
    bool Position(uint64_t& position);

    // Goes to an absolute stream position, dropping what is buffered.
    HRESULT Seek(uint64_t position);

    // The stream read from. A caller that moves it must Seek the reader
    // before reading through it again.
    IStream* Stream() const { return m_stream; }

private:
    // Room in front of the bytes read for the unread tail of what was read
    // before: a body never needs more, so whatever is asked for is contiguous.
    static constexpr size_t kHeadRoom = TQ_ExcelFilter::kRecordBufferSize;

    // Makes `need` bytes from m_offset on available, if the stream has them.
    bool Fill(size_t need);
    // Makes the next header's bytes available: 0, else what Header gives.
    int HeaderBytes();
    int HeaderCut();
    int BodyAcross(unsigned short length, char*& body);
    // Passes over `length` bytes by a seek; false when the stream would not move.
    bool SeekOver(uint64_t length);
    bool StreamSize(uint64_t& size);
    void Restart(uint64_t position);

    IStream* m_stream;
    bool m_exact;
    size_t m_readBytes;  // what one Read asks for reading ahead
    std::unique_ptr<char[]> m_data;
    size_t m_offset = 0;  // next unread byte in m_data
    size_t m_end = 0;     // end of the bytes read into m_data
    uint64_t m_base = 0;  // stream position of m_data[0] (modulo 2^64), once known
    bool m_positionKnown = false;
    bool m_ended = false;    // the last Read came back short: nothing more follows
    HRESULT m_endHr = S_OK;  // what that Read reported
    uint64_t m_size = 0;     // the stream's size, once asked
    int m_sizeKnown = -1;    // -1: not asked yet
    // The body Skip passed over last, until the header after it has been read.
    unsigned short m_skipped = 0;
    uint64_t m_skippedAt = 0;
};

}  // namespace tq
