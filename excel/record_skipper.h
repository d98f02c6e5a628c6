// Record headers and bodies read one IStream call at a time (the walks of
// ReadControlBlock and ReadRecordBody), and a walk over them that passes over
// the bodies its caller does not look at with a seek instead of a read. The
// globals of a large workbook are mostly the shared-string table and its
// CONTINUE records, which the directory and password walks never look into:
// they read the headers only and leave the stream to decide what to fetch.
#pragma once

#include <cstdint>

#include "tarquell/TQ_ExcelFilter.h"
#include "tarquell/storage.h"

namespace tq {

// 0 with the next header's id and body length, 1 when the stream holds no
// further record (also when it ends inside a header), 2 when the read failed
// (the error state holds its HRESULT).
int ReadRecordHeader(IStream* stream, unsigned short& id, unsigned short& length);

// The body announced by a header into `buffer` (kRecordBufferSize bytes):
// tqBodyRead, tqBodyShort when the stream ends or fails inside it, or
// tqBodyPassedOver for a body longer than any record's, passed over by a
// relative seek unless that would leave the stream.
int ReadRecordBodyInto(IStream* stream, char* buffer, unsigned short length);

class RecordSkipper {
public:
    // Header results beyond ReadRecordHeader's: the stream ended or failed
    // inside the body passed over before this header.
    static constexpr int kSkippedBodyShort = 3;

    // Walks on from the stream's current position; bodies that are read go
    // into `buffer` (kRecordBufferSize bytes).
    RecordSkipper(IStream* stream, char* buffer);

    // As ReadRecordHeader, or kSkippedBodyShort.
    int Header(unsigned short& id, unsigned short& length);

    // As ReadRecordBodyInto, into the buffer.
    int Body(unsigned short length) { return ReadRecordBodyInto(m_stream, m_buffer, length); }

    // As Body, except that a body that lies wholly inside the stream is passed
    // over by a seek and not read: tqBodyRead then stands for a whole body
    // that is not in the buffer. Whether its bytes could be read is learnt
    // from the next header: when that read does not come back whole, the
    // body is read after all, so that every result and the error state come
    // out as a walk that reads each body gives them.
    int Skip(unsigned short length);

private:
    // Reads the body passed over last and the header after it; as Header.
    int Replay(unsigned short& id, unsigned short& length);

    IStream* m_stream;
    char* m_buffer;
    uint64_t m_size = 0;
    bool m_sizeKnown = false;
    // The body passed over last, until the header after it has been read.
    unsigned short m_skipped = 0;
    uint64_t m_skippedAt = 0;
};

}  // namespace tq
