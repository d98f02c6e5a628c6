// The buffered record reader against the unbuffered header and body reads
// it replaces: over records that straddle its chunks, bodies too long to
// keep, streams cut or failing at chunk edges, it must give the same
// results, bytes, positions and error state record by record.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "biff/record_reader.h"
#include "support/filter_probe.h"

using tqtest::MemoryStream;
using tqtest::Probe;

namespace {

// Taken from the reader itself, so the edges tested below move with its buffer size.
constexpr size_t kChunk = tq::RecordReader::kChunkBytes;

// Writes id and length low byte first, so id 0x0203 starts the record with 03 02. The body counts
// up from `fill` and wraps after 0xFF, so a body handed out a few bytes off shows as different
// bytes.
void PutRecord(std::string& out, uint16_t id, uint16_t length, uint8_t fill) {
    const char head[4] = {static_cast<char>(id & 0xFF), static_cast<char>(id >> 8),
                          static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
    out.append(head, 4);
    for (uint16_t i = 0; i < length; ++i) out.push_back(static_cast<char>(fill + i));
}

// About three chunks of records: mostly small, some of the largest body,
// some longer than any body, a few empty.
std::string MixedRecords() {
    // The fixed seed gives each test the same stream on every run, so an offset named in a failure
    // message can be tried again.
    std::mt19937 random(8);
    std::string out;
    uint16_t id = 1;
    while (out.size() < 3 * kChunk) {
        // Picks 0 to 3 come up about once in 20 each and replace the small length of 0 to 39; the
        // other 16 keep it.
        const unsigned pick = random() % 20;
        uint16_t length = static_cast<uint16_t>(random() % 40);
        if (pick == 0) length = TQ_ExcelFilter::kMaxRecordBody;
        // The sum has to stay below 65536, or the cast would wrap it to a short length.
        if (pick == 1) length = static_cast<uint16_t>(TQ_ExcelFilter::kMaxRecordBody + 1 + random() % 20000);
        if (pick == 2) length = 0;
        if (pick == 3) length = static_cast<uint16_t>(1000 + random() % 7000);
        PutRecord(out, id++, length, static_cast<uint8_t>(random()));
    }
    return out;
}

// One turn of a walk. `body` stays -1 when the header ended the walk, and `bytes` stays empty
// unless a body was read.
struct Step {
    int header = -1;
    unsigned short id = 0, length = 0;
    int body = -1;
    std::string bytes;
    uint64_t position = 0;
    HRESULT state = 0;
    // Id and length count even when the header failed: both walks start them at zero, so whatever
    // a failed read leaves in them must agree too.
    bool operator==(const Step& o) const {
        return header == o.header && id == o.id && length == o.length && body == o.body && bytes == o.bytes &&
               position == o.position && state == o.state;
    }
};

// The bytes are not printed, so two steps that differ only there read the same in the message.
std::string Describe(const std::vector<Step>& steps, size_t at) {
    if (at >= steps.size()) return "(no step)";
    const Step& s = steps[at];
    return "header " + std::to_string(s.header) + " id " + std::to_string(s.id) + " length " +
           std::to_string(s.length) + " body " + std::to_string(s.body) + " position " +
           std::to_string(s.position) + " state " + std::to_string(s.state);
}

// Every record through ReadControlBlock and ReadRecordBody, till either ends the walk.
std::vector<Step> WalkUnbuffered(const std::string& bytes, size_t failAt) {
    Probe probe;
    MemoryStream stream(bytes);
    // SIZE_MAX stands for a stream that never fails.
    if (failAt != SIZE_MAX) stream.FailReadsAt(failAt);
    char* buffer = probe.AllocStreamBuf(&stream);
    std::vector<Step> steps;
    for (;;) {
        Step s;
        // A mark set anew for each step tells a read that leaves the error state alone from one
        // that sets it, even to S_OK.
        TQ_ExcelFilter::s_hrLastErrorState = 0x1234;
        // Length comes before id here, while RecordReader::Header takes id first; both are
        // unsigned short, so a swap would still compile.
        s.header = probe.ReadControlBlock(&stream, s.length, s.id);
        if (s.header == 0) {
            s.body = probe.ReadRecordBody(&stream, buffer, s.length);
            if (s.body == tqBodyRead) s.bytes.assign(buffer, s.length);
        }
        s.position = stream.Position();
        s.state = TQ_ExcelFilter::s_hrLastErrorState;
        steps.push_back(s);
        // The step is stored before this check, so the one that ends the walk is compared as well.
        // A body that was neither read nor short lets the walk go on to the next header.
        if (s.header != 0 || s.body == tqBodyShort) break;
    }
    delete[] buffer;
    return steps;
}

std::vector<Step> WalkBuffered(const std::string& bytes, size_t failAt, uint64_t* streamAfter) {
    MemoryStream stream(bytes);
    if (failAt != SIZE_MAX) stream.FailReadsAt(failAt);
    std::vector<Step> steps;
    {
        // The reader lives in a block of its own because `streamAfter` must be taken once it is
        // destroyed; until then the stream may stand further on than the records handed out.
        tq::RecordReader reader(&stream);
        EXPECT_TRUE(reader.Ready());
        for (;;) {
            Step s;
            TQ_ExcelFilter::s_hrLastErrorState = 0x1234;
            s.header = reader.Header(s.id, s.length);
            if (s.header == 0) {
                char* body = nullptr;
                s.body = reader.Body(s.length, body);
                if (s.body == tqBodyRead) s.bytes.assign(body, s.length);
            }
            // Asks the reader, not the stream, which may already have been read ahead.
            EXPECT_TRUE(reader.Position(s.position));
            s.state = TQ_ExcelFilter::s_hrLastErrorState;
            steps.push_back(s);
            if (s.header != 0 || s.body == tqBodyShort) break;
        }
    }
    *streamAfter = stream.Position();
    return steps;
}

void ExpectSameWalk(const std::string& bytes, size_t failAt, const std::string& what) {
    const std::vector<Step> expected = WalkUnbuffered(bytes, failAt);
    uint64_t streamAfter = 0;
    const std::vector<Step> got = WalkBuffered(bytes, failAt, &streamAfter);
    // Stops at the first differing step or at the end of the shorter walk. With 5 steps expected
    // and 4 equal ones got it stops at 4, and the check for both sizes fails.
    size_t differs = 0;
    while (differs < expected.size() && differs < got.size() && expected[differs] == got[differs]) ++differs;
    EXPECT_TRUE(differs == expected.size() && differs == got.size())
        << what << ": step " << differs << " of " << expected.size() << ": expected "
        << Describe(expected, differs) << ", got " << Describe(got, differs);
    // The reader hands the stream back where the last record ended.
    EXPECT_EQ(streamAfter, expected.back().position) << what;
}

// Offsets around each chunk edge, and the record boundaries next to them.
std::vector<size_t> EdgeOffsets(const std::string& bytes) {
    std::vector<size_t> offsets;
    for (size_t edge = kChunk; edge < bytes.size(); edge += kChunk) {
        // Six bytes either way is more than a 4-byte header, so headers split by the edge are
        // covered at each of their bytes.
        for (size_t d = 0; d <= 6; ++d) {
            offsets.push_back(edge - d);
            offsets.push_back(edge + d);
        }
    }
    // Goes from header to header from the start of the stream, for at most 400 records, giving
    // each record's start and the middle of its header. Length bytes 28 00 mean 40, so the next
    // record starts 44 further on.
    for (size_t at = 0, n = 0; at + 4 <= bytes.size() && n < 400; ++n) {
        offsets.push_back(at);
        offsets.push_back(at + 2);
        at += 4 + (static_cast<uint8_t>(bytes[at + 2]) | (static_cast<uint8_t>(bytes[at + 3]) << 8));
    }
    return offsets;
}

}  // namespace

TEST(RecordReader, WalksLikeTheUnbufferedReads) {
    const std::string bytes = MixedRecords();
    ExpectSameWalk(bytes, SIZE_MAX, "whole stream");
}

TEST(RecordReader, CutStreamsEndLikeTheUnbufferedReads) {
    const std::string bytes = MixedRecords();
    for (size_t cut : EdgeOffsets(bytes)) {
        // An edge close to the end gives offsets past it, where there is nothing to cut.
        if (cut > bytes.size()) continue;
        ExpectSameWalk(bytes.substr(0, cut), SIZE_MAX, "cut at " + std::to_string(cut));
    }
}

TEST(RecordReader, FailingReadsEndLikeTheUnbufferedReads) {
    const std::string bytes = MixedRecords();
    for (size_t failAt : EdgeOffsets(bytes)) ExpectSameWalk(bytes, failAt, "failing at " + std::to_string(failAt));
}

TEST(RecordReader, PositionsUnreadAndSeek) {
    std::string bytes(10, 'x');  // the reader starts where the stream stands
    const size_t first = bytes.size();
    PutRecord(bytes, 0x3C, 100, 1);
    // Records up to just before the first chunk edge, then one across it.
    while (bytes.size() + 4 + 8000 < first + kChunk) PutRecord(bytes, 0x3C, 8000, 2);
    // The loop stops with at most 8004 bytes left before `first + kChunk`, and the next record
    // takes 4 + 8224 = 8228, so it must cross that edge. The edge counts from `first` because the
    // reader starts there.
    const size_t across = bytes.size();
    PutRecord(bytes, 0x0203, 8224, 3);
    PutRecord(bytes, 0x0006, 20, 4);
    MemoryStream stream(bytes);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<int64_t>(first);
    stream.Seek(to, STREAM_SEEK_SET, nullptr);
    {
        tq::RecordReader reader(&stream);
        unsigned short id = 0, length = 0;
        char* body = nullptr;
        uint64_t position = 0;
        ASSERT_EQ(reader.Header(id, length), 0);
        EXPECT_TRUE(reader.Position(position));
        // Positions count from the start of the stream, not from where the reader began: 10 + 4 =
        // 14.
        EXPECT_EQ(position, first + 4);
        // A header put back comes again, at the same place.
        reader.UnreadHeader();
        ASSERT_EQ(reader.Header(id, length), 0);
        EXPECT_EQ(id, 0x3C);
        ASSERT_EQ(reader.Body(length, body), tqBodyRead);
        EXPECT_EQ(body[0], 1);
        while (reader.Header(id, length) == 0 && id == 0x3C) ASSERT_EQ(reader.Body(length, body), tqBodyRead);
        // The Header call that ended the loop has already taken this header, so its body comes
        // next.
        ASSERT_EQ(id, 0x0203);
        EXPECT_TRUE(reader.Position(position));
        EXPECT_EQ(position, across + 4);
        ASSERT_EQ(reader.Body(length, body), tqBodyRead);
        EXPECT_EQ(std::string(body, length), bytes.substr(across + 4, length));
        // A header put back after the chunk was refilled is still whole.
        ASSERT_EQ(reader.Header(id, length), 0);
        reader.UnreadHeader();
        EXPECT_TRUE(reader.Position(position));
        // Back at the start of the 0x0006 record, just behind the body that crossed the edge.
        EXPECT_EQ(position, across + 4 + 8224);
        // A seek drops what is buffered.
        ASSERT_EQ(reader.Seek(first), S_OK);
        ASSERT_EQ(reader.Header(id, length), 0);
        // Only the first record is 100 long; the other 0x3C records have 8000.
        EXPECT_EQ(length, 100);
    }
    // Only the header was taken after the seek, so the stream is handed back in front of the
    // unread body.
    EXPECT_EQ(stream.Position(), first + 4);
}
