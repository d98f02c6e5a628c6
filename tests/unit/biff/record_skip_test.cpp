// The record walk that passes over bodies by seeking (RecordReader::Skip):
// wherever a stream ends or fails, it ends as the walk that reads every body
// does, and the directory and password walks find what lies after a large
// shared-string table without reading the table through the stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biff/record_reader.h"
#include "support/filter_probe.h"
#include "support/biff_writer.h"
#include "support/cfb_builder.h"
#include "tarquell/storage.h"

using tqtest::Body;
using tqtest::MemoryStream;
using tqtest::Probe;
using tqtest::WorkbookBuilder;

namespace {

// What a walk saw: per record its id, length and body result, then how it
// ended, the error state and where the stream stood.
struct WalkTrace {
    std::vector<std::string> records;
    int end = -1;
    HRESULT state = S_OK;
    uint64_t position = 0;

    bool operator==(const WalkTrace& o) const {
        return records == o.records && end == o.end && state == o.state && position == o.position;
    }
};

std::string Entry(unsigned short id, unsigned short length, int body) {
    return std::to_string(id) + "/" + std::to_string(length) + ":" + std::to_string(body);
}

constexpr int kEndedShort = 10;

// Every header and body with a Read of its own.
WalkTrace ReadingWalk(MemoryStream& stream) {
    TQ_ExcelFilter::s_hrLastErrorState = S_OK;
    WalkTrace trace;
    Probe probe;
    char buffer[TQ_ExcelFilter::kRecordBufferSize];
    unsigned short id = 0, length = 0;
    for (;;) {
        trace.end = probe.ReadControlBlock(&stream, length, id);
        if (trace.end != 0) break;
        const int body = probe.ReadRecordBody(&stream, buffer, length);
        trace.records.push_back(Entry(id, length, body));
        if (body == tqBodyShort) {
            trace.end = kEndedShort;
            break;
        }
    }
    trace.state = TQ_ExcelFilter::s_hrLastErrorState;
    trace.position = stream.Position();
    return trace;
}

// `readEvery`: every n-th body is read, the others passed over (0: none read).
void SkipRecords(tq::RecordReader& walk, int readEvery, WalkTrace& trace) {
    unsigned short id = 0, length = 0;
    char* body = nullptr;
    for (int n = 1;; ++n) {
        trace.end = walk.Header(id, length);
        if (trace.end == tq::RecordReader::kSkippedBodyShort) {
            // The body passed over last was the one cut short.
            trace.records.back() = trace.records.back().substr(0, trace.records.back().find(':') + 1) +
                                   std::to_string(tqBodyShort);
            trace.end = kEndedShort;
        }
        if (trace.end != 0) return;
        const bool read = readEvery != 0 && n % readEvery == 0;
        const int result = read ? walk.Body(length, body) : walk.Skip(length);
        trace.records.push_back(Entry(id, length, result));
        if (result == tqBodyShort) {
            trace.end = kEndedShort;
            return;
        }
    }
}

WalkTrace SkippingWalk(MemoryStream& stream, int readEvery) {
    TQ_ExcelFilter::s_hrLastErrorState = S_OK;
    WalkTrace trace;
    {
        tq::RecordReader walk(&stream, tq::RecordReader::kReadExact);
        SkipRecords(walk, readEvery, trace);
    }
    trace.state = TQ_ExcelFilter::s_hrLastErrorState;
    trace.position = stream.Position();
    return trace;
}

std::string SmallStream() {
    tqtest::BiffStream s;
    s.Record(0x0809, Body().u16(0x0600).u16(5).zeros(4));
    s.Record(0x00FC, std::string(30, 'a'));
    s.Record(0x003C, std::string(41, 'b'));
    s.Record(0x0042, "");
    s.Record(0x003C, std::string(9, 'c'));
    s.Record(0x000A, "");
    return s.bytes;
}

struct Releaser {
    template <class T>
    void operator()(T* p) const {
        if (p != nullptr) p->Release();
    }
};

// Counts the bytes a walk takes through IStream::Read.
class CountingStream : public IStream {
public:
    explicit CountingStream(IStream* inner) : inner_(inner) {}
    HRESULT Read(void* buffer, ULONG bytes, ULONG* got) override {
        ULONG n = 0;
        const HRESULT hr = inner_->Read(buffer, bytes, &n);
        read += n;
        if (got) *got = n;
        return hr;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* to) override {
        return inner_->Seek(move, origin, to);
    }
    HRESULT Stat(STATSTG* stat, DWORD flag) override { return inner_->Stat(stat, flag); }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    uint64_t read = 0;

private:
    IStream* inner_;
};

// A BIFF8 workbook whose globals are mostly an SST of about 300 KB in 37
// records, with `tail` records between it and the globals' EOF.
std::string LargeSstWorkbook(const std::vector<std::pair<uint16_t, std::string>>& tail, std::string* stream) {
    WorkbookBuilder book(8);
    book.AddSheet("First").Number(0, 0, 1);
    std::vector<std::string> texts;
    for (int i = 0; i < 6000; ++i) texts.push_back("shared string number " + std::to_string(i) + " of many");
    book.SstText(texts).WithExtSst();
    for (const auto& record : tail) book.GlobalTail(record.first, record.second);
    *stream = book.Stream();
    return book.File();
}

}  // namespace

TEST(RecordSkip, EndsEveryCutOrFailedStreamAsTheReadingWalk) {
    const std::string whole = SmallStream();
    for (int readEvery : {0, 2, 3}) {
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE("read every " + std::to_string(readEvery) + ", cut at " + std::to_string(cut));
            MemoryStream a(whole.substr(0, cut)), b(whole.substr(0, cut));
            EXPECT_TRUE(ReadingWalk(a) == SkippingWalk(b, readEvery));
        }
        for (size_t fail = 0; fail <= whole.size(); ++fail) {
            SCOPED_TRACE("read every " + std::to_string(readEvery) + ", fails at " + std::to_string(fail));
            MemoryStream a(whole), b(whole);
            a.FailReadsAt(fail);
            b.FailReadsAt(fail);
            EXPECT_TRUE(ReadingWalk(a) == SkippingWalk(b, readEvery));
        }
    }
}

TEST(RecordSkip, OversizedAndEmptyBodiesAsTheReadingWalk) {
    tqtest::BiffStream s;
    s.Record(0x0809, Body().u16(0x0600).u16(5).zeros(4));
    const size_t big = s.Position();
    s.Record(0x00FC, std::string(9000, 'x'));  // longer than any record: passed over
    s.Record(0x0042, "");
    for (size_t cut : {s.bytes.size(), big + 4 + 8999}) {
        MemoryStream a(s.bytes.substr(0, cut)), b(s.bytes.substr(0, cut));
        EXPECT_TRUE(ReadingWalk(a) == SkippingWalk(b, 0)) << cut;
    }
}

TEST(RecordSkip, DirectoryAndPasswordAfterALargeSharedStringTable) {
    const std::string filePass = Body().u16(1).u16(1).u16(1).zeros(48);
    const std::string lateSheet = Body().u32(0).u8(0).u8(0).str8("Late", false);
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, std::string>> tail;
        std::vector<std::string> names;
        int password;
    };
    const Case cases[] = {
        {"BOUNDSHEET after the SST", {{tqtest::rec::kBoundSheet, lateSheet}}, {"First", "Late"}, 0},
        {"FILEPASS after the SST", {{tqtest::rec::kFilePass, filePass}}, {"First"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image;
        const std::string file = LargeSstWorkbook(c.tail, &image);
        IStorage* raw = nullptr;
        ASSERT_EQ(TQ_StgOpenStorageOnMemory(file.data(), file.size(), &raw), S_OK);
        std::unique_ptr<IStorage, Releaser> storage(raw);
        for (int pass = 0; pass < 2; ++pass) {
            IStream* opened = nullptr;
            ASSERT_EQ(storage->OpenStream(u"Workbook", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &opened), S_OK);
            std::unique_ptr<IStream, Releaser> stream(opened);
            CountingStream counted(stream.get());
            Probe p;
            p.m_bBiff8Stream = 1;
            if (pass == 0) {
                ASSERT_EQ(p.ReadXLSheetNames(&counted), 1);
                std::vector<std::string> names;
                for (int i = 0; i < p.m_saSheetNames.GetSize(); ++i) names.push_back(p.SheetName(i));
                EXPECT_EQ(names, c.names);
            } else {
                EXPECT_EQ(p.CheckXLFilePswdProtection(&counted), c.password);
            }
            // Headers and the few bodies the walks look at, not the table.
            EXPECT_LT(counted.read, image.size() / 20) << "pass " << pass;
        }
    }
}

TEST(RecordSkip, DamagedTableRecordsEndTheDirectoryWalkAsBefore) {
    std::string image;
    LargeSstWorkbook({}, &image);
    std::vector<size_t> continues;
    for (const tqtest::ParsedRecord& r : tqtest::ParseRecords(image))
        if (r.id == tqtest::rec::kContinue) continues.push_back(r.pos);
    ASSERT_GT(continues.size(), 10u);
    const size_t middle = continues[continues.size() / 2];
    struct Case {
        const char* what;
        std::string stream;
        int result;
    };
    std::string runsPast = image.substr(0, middle + 100);  // the stream ends inside the body
    std::string cutHeader = image.substr(0, middle + 2);   // the stream ends inside the header
    std::string longer = image.substr(0, continues.back() + 4 + 20);
    tqtest::BiffStream patch;
    patch.bytes = longer;
    patch.Patch16(continues.back() + 2, 8000);  // the last CONTINUE claims more than is left
    const Case cases[] = {
        {"body past the end", runsPast, 0},
        {"header cut", cutHeader, 1},
        {"length past the end", patch.bytes, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe p;
        EXPECT_EQ(tqtest::ReadDirectory(p, c.stream, true), c.result);
        EXPECT_EQ(p.m_saSheetNames.GetSize(), 1);
        MemoryStream m(c.stream);
        EXPECT_EQ(p.CheckXLFilePswdProtection(&m), 0);
    }
}
