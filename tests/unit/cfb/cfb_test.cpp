// The compound-file reader against files made by the test-side builder:
// every layout reads back byte for byte, every fault is a clean failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cfb/cfb_chain.h"
#include "cfb/cfb_stream.h"
#include "support/cfb_builder.h"
#include "support/paths.h"
#include "tarquell/storage.h"

using tqtest::BuildCompoundFile;
using tqtest::CfbEntry;
using tqtest::CfbFault;
using tqtest::CfbLayout;
using tqtest::CfbOptions;
using tqtest::PatternBytes;

namespace {

// Deleter for the COM-style pointers below: it gives back one reference instead of calling delete.
// The templated call lets one type serve both IStorage and IStream.
struct Releaser {
    template <class T>
    void operator()(T* p) const {
        if (p != nullptr) p->Release();
    }
};
using StoragePtr = std::unique_ptr<IStorage, Releaser>;
using StreamPtr = std::unique_ptr<IStream, Releaser>;

// Widens byte by byte, so it holds for ASCII names only; a UTF-8 sequence would come out as
// several wrong characters.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The out pointer is handed over even when the call fails, so a test can check that a failed open
// left it null.
HRESULT OpenMemory(const std::string& bytes, StoragePtr* out) {
    IStorage* storage = nullptr;
    HRESULT hr = TQ_StgOpenStorageOnMemory(bytes.data(), bytes.size(), &storage);
    out->reset(storage);
    return hr;
}

// The name must be null-terminated UTF-16. As in OpenMemory, the result is stored on failure too,
// and whatever stream the holder had before is released by the reset.
HRESULT OpenStream(IStorage* storage, const std::u16string& name, StreamPtr* out) {
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    out->reset(stream);
    return hr;
}

// STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here. The check is
// an EXPECT because an ASSERT cannot be used in a function that returns a value.
uint64_t StatSize(IStream* stream) {
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    return stat.cbSize.QuadPart;
}

// Reads to the end with a cycle of request sizes, as a record walk does.
std::string ReadAll(IStream* stream, const std::vector<ULONG>& sizes = {4, 20, 8224, 1, 3, 70000}) {
    std::string out;
    // The buffer fits the largest request in the cycle. The list must not be empty: this line
    // dereferences its maximum, and the loop takes an index modulo its size.
    std::vector<char> chunk(*std::max_element(sizes.begin(), sizes.end()));
    for (size_t i = 0;; ++i) {
        ULONG want = sizes[i % sizes.size()], got = 0;
        // The marker makes the result differ from the expected bytes, so a caller that only
        // compares contents still notices a failed read.
        if (stream->Read(chunk.data(), want, &got) != S_OK) return out + "<read failed>";
        out.append(chunk.data(), got);
        // A short read means the end. With the default sizes, a 4095-byte stream gives 4, then 20,
        // then 4071 of the 8224 asked for, and stops. A stream that ends exactly on a request
        // takes one more read, which returns 0 bytes; an empty stream ends on the first.
        if (got < want) return out;
    }
}

LARGE_INTEGER Move(int64_t by) {
    LARGE_INTEGER li;
    li.QuadPart = by;
    return li;
}

// A workbook-like set: one stream past the read buffer, one at the mini
// cutoff on each side, tiny and empty ones, a name outside ASCII.
std::vector<CfbEntry> SampleEntries() {
    // The third value of an entry is the time that Stat reports as mtime. Workbook has to stay
    // first, since the test that opens by path compares against entries[0]. The sizes 4095 and
    // 4096 fall on either side of the mini cutoff: below it a stream is stored in 64-byte mini
    // sectors, from it on in regular ones.
    return {
        {"Workbook", PatternBytes(300000, 1), 0x01D2C3B4A5968778ull},
        {"Book", PatternBytes(1000, 2), 7},
        {"\x05SummaryInformation", PatternBytes(4095, 3), 0},
        {"AtCutoff", PatternBytes(4096, 4), 0},
        {"Tiny", PatternBytes(1, 5), 0},
        {"Empty", "", 0},
        {"Caf\xc3\xa9", PatternBytes(5000, 6), 0},
    };
}

std::u16string NameOf(const CfbEntry& e) {
    std::u16string name;
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended, and lets the
    // leading \x05 control character pass unchanged.
    for (unsigned char c : e.name) name.push_back(c);
    // Byte-wise widening would turn the two UTF-8 bytes of the accented letter into two
    // characters, so this name is set by hand. Another name outside ASCII would need its own line.
    if (e.name == "Caf\xc3\xa9") name = u"Caf\u00e9";
    return name;
}

// --- layouts that must read back whole ----------------------------------------

struct LayoutCase {
    // Becomes the suffix of the generated test name, so it must be unique in its list and hold
    // only letters, digits and underscores.
    const char* label;
    CfbOptions options;
};

// The chunk is the number of sectors a stream gets in a row before an interleaved layout switches
// to the next one; at 1, neighbouring sectors belong to different streams while several still have
// data left.
CfbOptions With(int version, CfbLayout layout, int chunk = 1) {
    CfbOptions o;
    o.version = version;
    o.layout = layout;
    o.interleaveChunk = chunk;
    return o;
}

CfbOptions WithFault(int version, CfbFault fault) {
    CfbOptions o;
    o.version = version;
    o.fault = fault;
    return o;
}

// Besides sound layouts, this list holds the kinds of damage the reader has to tolerate: extra
// bytes at the end, a wrong FAT count in the header, and a directory tree whose order is broken.
// Damage that must be refused belongs in kFaults.
std::vector<LayoutCase> ReadableLayouts() {
    std::vector<LayoutCase> cases = {
        {"v3_contiguous", With(3, CfbLayout::Contiguous)},
        {"v3_interleaved", With(3, CfbLayout::Interleaved)},
        {"v3_interleaved_runs_of_3", With(3, CfbLayout::Interleaved, 3)},
        {"v3_backward", With(3, CfbLayout::Backward)},
        {"v4_contiguous", With(4, CfbLayout::Contiguous)},
        {"v4_interleaved", With(4, CfbLayout::Interleaved)},
        {"v4_backward", With(4, CfbLayout::Backward)},
        {"v3_trailing_garbage", WithFault(3, CfbFault::TrailingGarbage)},
        {"v3_fat_count_wrong", WithFault(3, CfbFault::FatCountMismatch)},
        {"v3_tree_out_of_order", WithFault(3, CfbFault::InconsistentTree)},
        {"v4_tree_out_of_order", WithFault(4, CfbFault::InconsistentTree)},
    };
    LayoutCase difat3{"v3_fat_listed_in_difat_sectors", With(3, CfbLayout::Interleaved)};
    // With no slots used in the header, even a small file has to list its FAT sectors in DIFAT
    // sectors, which otherwise takes more than 109 FAT sectors.
    difat3.options.headerDifatSlots = 0;
    LayoutCase difat4{"v4_fat_listed_in_difat_sectors", With(4, CfbLayout::Backward)};
    difat4.options.headerDifatSlots = 0;
    LayoutCase chained{"v3_two_chained_difat_sectors", With(3, CfbLayout::Contiguous)};
    chained.options.headerDifatSlots = 0;
    // A 512-byte FAT sector covers 128 sectors, and a DIFAT sector names 127 FAT sectors plus a
    // link to the next. One DIFAT sector therefore reaches 127 * 128 = 16256 sectors; 16300 free
    // ones on top of the data push the file past that, so a second is needed and its link must be
    // followed.
    chained.options.trailingFreeSectors = 16300;
    LayoutCase junkSize{"v3_junk_in_high_size_bits", With(3, CfbLayout::Contiguous)};
    // Version 3 sizes are 32-bit values, so junk in the upper half of the 64-bit field must change
    // neither the reported size nor the bytes read.
    junkSize.options.v3SizeHighGarbage = true;
    LayoutCase cut{"v3_cut_inside_free_sectors", WithFault(3, CfbFault::TruncateInFreeSectors)};
    // Gives the cut somewhere to land: the file ends within sectors that belong to no stream, so
    // all contents must still be readable.
    cut.options.trailingFreeSectors = 4;
    cases.insert(cases.end(), {difat3, difat4, chained, junkSize, cut});
    return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages
// instead of dumping the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class CfbLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CfbLayouts, EveryStreamReadsBackWhole) {
    std::vector<CfbEntry> entries = SampleEntries();
    std::string file = BuildCompoundFile(entries, GetParam().options);
    StoragePtr storage;
    ASSERT_EQ(OpenMemory(file, &storage), S_OK);
    for (const CfbEntry& e : entries) {
        SCOPED_TRACE(e.name);
        StreamPtr stream;
        ASSERT_EQ(OpenStream(storage.get(), NameOf(e), &stream), S_OK);
        EXPECT_EQ(StatSize(stream.get()), e.data.size());
        // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch does not
        // print hundreds of thousands of pattern bytes.
        EXPECT_TRUE(ReadAll(stream.get()) == e.data);
    }
    std::vector<std::u16string> names;
    ASSERT_EQ(TQ_ListStreamNames(storage.get(), &names), S_OK);
    // The empty stream counts as well: having no sectors must not drop it from the listing.
    EXPECT_EQ(names.size(), entries.size());
}

INSTANTIATE_TEST_SUITE_P(Cfb, CfbLayouts, ::testing::ValuesIn(ReadableLayouts()),
                         [](const auto& info) { return std::string(info.param.label); });

// --- chains -------------------------------------------------------------------

// Hand-made tables: runs of linked sectors, a chain that comes back into one
// of its earlier runs part-way through a run, links that leave the table.
TEST(CfbChains, RunsAndTheirEnds) {
    // The format's two special FAT values: end of chain, and a sector in no chain.
    constexpr uint32_t kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu;
    using tq::cfb::Run;
    struct Case {
        const char* what;
        std::vector<uint32_t> table;
        uint32_t start;
        uint64_t sectors;  // tq::cfb::kWholeChain: up to an end marker
        HRESULT hr;
        std::vector<std::pair<uint32_t, uint32_t>> runs;  // checked when hr is S_OK
    };
    const uint64_t whole = tq::cfb::kWholeChain;
    // 10 -> 11 -> 12 -> 5 -> ... -> 9 -> 10: the second run meets 10 again.
    std::vector<uint32_t> loop(14, kFree);
    // Each listed sector links to its successor, so 9 leads to 10, a sector already visited.
    // Together with 12 -> 5 the chain has eight distinct sectors and no end marker.
    for (uint32_t s : {10u, 11u, 5u, 6u, 7u, 8u, 9u}) loop[s] = s + 1;
    loop[12] = 5;
    // A sized walk stops once it has its count, so the link in its last sector does not matter:
    // two sectors from 0 succeed although entry 1 is marked free. Too few sectors is corruption,
    // which is why the eight-sector loop fails when 12 are asked for. A whole-chain walk has no
    // count to miss, so it takes a repeat, a free mark or a link out of the table as its end, but
    // it still fails when the start itself is outside. Descending links cannot be merged, so the
    // backward chain gives four runs of one sector.
    const Case cases[] = {
        {"one run", {1, 2, kEnd}, 0, 3, S_OK, {{0, 3}}},
        {"stops at its size inside a run", {1, 2, 3, 4, kEnd}, 0, 3, S_OK, {{0, 3}}},
        {"backward", {kEnd, 0, 1, 2}, 3, 4, S_OK, {{3, 1}, {2, 1}, {1, 1}, {0, 1}}},
        {"two runs", {1, kFree, kFree, 4, 5, 3 + 3, kEnd, 3}, 0, 2, S_OK, {{0, 2}}},
        {"ends before its size", {1, kEnd, kFree}, 0, 3, STG_E_DOCFILECORRUPT, {}},
        {"start outside", {kEnd}, 1, 1, STG_E_DOCFILECORRUPT, {}},
        {"loop, sized", loop, 10, 12, STG_E_DOCFILECORRUPT, {}},
        {"loop, whole chain ends at the sector met again", loop, 10, whole, S_OK, {{10, 3}, {5, 5}}},
        {"link out of the table ends a whole chain", {1, 9}, 0, whole, S_OK, {{0, 2}}},
        {"free sector ends a whole chain", {1, kFree}, 0, whole, S_OK, {{0, 2}}},
        {"whole chain from outside", {kEnd}, 3, whole, STG_E_DOCFILECORRUPT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Run> runs;
        ASSERT_EQ(tq::cfb::WalkChain(c.table, c.start, c.sectors, &runs), c.hr);
        // The run list is part of the contract only on success; after a failure its contents are
        // not looked at.
        if (FAILED(c.hr)) continue;
        std::vector<std::pair<uint32_t, uint32_t>> got;
        // Copied into pairs, which compare with == and print readably when a case fails.
        for (const Run& r : runs) got.emplace_back(r.first, r.count);
        EXPECT_EQ(got, c.runs);
    }
}

// --- faults -------------------------------------------------------------------

struct FaultCase {
    const char* label;
    CfbFault fault;
    int version;
    size_t target;        // index into FaultEntries()
    HRESULT openStorage;  // expected of opening the file
    HRESULT openStream;   // expected of opening the target, when the file opens
    // 109 is the number of FAT sector slots a compound-file header has. With these two defaults,
    // only rows about the DIFAT need to give the last columns.
    int headerDifatSlots = 109;
    int trailingFreeSectors = 0;
};

// Entry 0 is regular and several sectors long, entry 1 lives in the mini stream.
std::vector<CfbEntry> FaultEntries() {
    // 20000 bytes take 40 sectors of 512 bytes or 5 of 4096, enough for a loop or a break in the
    // chain under either version. 700 bytes are below the cutoff and take 11 mini sectors.
    return {{"Workbook", PatternBytes(20000, 11), 0}, {"Mini", PatternBytes(700, 12), 0}};
}

// The two result columns show where damage must surface. A bad header or an unreachable directory
// or DIFAT fails the whole file; a bad chain, start or size fails only the opening of that stream,
// before a byte is read. Where the file does not open, the last result is not checked. Rows with
// S_OK twice are damage that is tolerated, and the target must then read back whole.
const FaultCase kFaults[] = {
    {"bad_signature", CfbFault::BadSignature, 3, 0, STG_E_INVALIDHEADER, S_OK},
    {"swapped_byte_order_is_accepted", CfbFault::BadByteOrder, 3, 0, S_OK, S_OK},
    {"bad_sector_shift", CfbFault::BadSectorShift, 3, 0, STG_E_INVALIDHEADER, S_OK},
    {"bad_sector_shift_v4", CfbFault::BadSectorShift, 4, 0, STG_E_INVALIDHEADER, S_OK},
    {"bad_mini_sector_shift", CfbFault::BadMiniSectorShift, 3, 0, STG_E_INVALIDHEADER, S_OK},
    {"bad_version", CfbFault::BadVersion, 3, 0, STG_E_INVALIDHEADER, S_OK},
    {"header_only", CfbFault::HeaderOnly, 3, 0, STG_E_DOCFILECORRUPT, S_OK},
    {"directory_outside_file", CfbFault::DirectoryOutside, 3, 0, STG_E_DOCFILECORRUPT, S_OK},
    {"directory_chain_loop_ends_directory", CfbFault::DirectoryChainLoop, 3, 0, S_OK, S_OK},
    {"directory_link_junk_ends_directory", CfbFault::DirectoryChainJunk, 3, 0, S_OK, S_OK},
    // Enough sectors that the FAT fills a whole DIFAT sector, whose link then
    // leads back to itself.
    {"difat_names_itself", CfbFault::DifatSelfLoop, 3, 0, STG_E_DOCFILECORRUPT, S_OK, 0, 16300},
    {"fat_loop", CfbFault::FatLoop, 3, 0, S_OK, STG_E_DOCFILECORRUPT},
    {"fat_loop_v4", CfbFault::FatLoop, 4, 0, S_OK, STG_E_DOCFILECORRUPT},
    {"chain_leaves_file", CfbFault::ChainOutsideFile, 3, 0, S_OK, STG_E_DOCFILECORRUPT},
    {"start_outside_file", CfbFault::StartOutsideFile, 3, 0, S_OK, STG_E_DOCFILECORRUPT},
    {"mini_start_outside", CfbFault::StartOutsideFile, 3, 1, S_OK, STG_E_DOCFILECORRUPT},
    {"size_beyond_chain", CfbFault::SizeLargerThanChain, 3, 0, S_OK, STG_E_DOCFILECORRUPT},
    {"mini_size_beyond_chain", CfbFault::SizeLargerThanChain, 3, 1, S_OK, STG_E_DOCFILECORRUPT},
    {"huge_size_v3", CfbFault::HugeStreamSize, 3, 0, S_OK, STG_E_DOCFILECORRUPT},
    {"huge_size_v4", CfbFault::HugeStreamSize, 4, 0, S_OK, STG_E_DOCFILECORRUPT},
    {"cut_inside_stream", CfbFault::TruncateInStream, 3, 1, S_OK, STG_E_DOCFILECORRUPT},
    {"mini_fat_loop", CfbFault::MiniFatLoop, 3, 1, S_OK, STG_E_DOCFILECORRUPT},
    {"mini_stream_outside", CfbFault::MiniStreamOutside, 3, 1, S_OK, STG_E_DOCFILECORRUPT},
    {"tree_loop_keeps_found_stream", CfbFault::TreeLoop, 3, 0, S_OK, S_OK},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class CfbFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CfbFaults, FailCleanly) {
    const FaultCase& c = GetParam();
    CfbOptions options;
    options.version = c.version;
    options.fault = c.fault;
    options.faultEntry = c.target;
    options.headerDifatSlots = c.headerDifatSlots;
    options.trailingFreeSectors = c.trailingFreeSectors;
    std::vector<CfbEntry> entries = FaultEntries();
    std::string file = BuildCompoundFile(entries, options);
    StoragePtr storage;
    ASSERT_EQ(OpenMemory(file, &storage), c.openStorage);
    if (FAILED(c.openStorage)) {
        // A refused file must not leave a half-built storage with the caller.
        EXPECT_EQ(storage, nullptr);
        return;
    }
    StreamPtr stream;
    EXPECT_EQ(OpenStream(storage.get(), NameOf(entries[c.target]), &stream), c.openStream);
    // The unbraced if and else pair up correctly because GoogleTest's macros are built to guard
    // against a dangling else.
    if (SUCCEEDED(c.openStream)) EXPECT_TRUE(ReadAll(stream.get()) == entries[c.target].data);
    else EXPECT_EQ(stream, nullptr);
    // The other stream, and a name that is not there, still answer.
    StreamPtr missing;
    // Names in a compound file sort by length first, so this 20-character one lies beyond both
    // entries. With a looped tree the search for it must still come to an end, and report not
    // found rather than corruption.
    EXPECT_EQ(OpenStream(storage.get(), u"NotThereAtAllAndLong", &missing), STG_E_FILENOTFOUND);
}

INSTANTIATE_TEST_SUITE_P(Cfb, CfbFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CfbFaults, NotACompoundFile) {
    // The inputs are empty, shorter than a 512-byte header, and long enough for a header but
    // without the signature. All must count as a wrong header, not as a corrupt compound file, so
    // that a caller can tell the two apart.
    for (std::string bytes : {std::string(), std::string("plain text, not a compound file"),
                              std::string(4096, '\0'), PatternBytes(3000, 9)}) {
        StoragePtr storage;
        EXPECT_EQ(OpenMemory(bytes, &storage), STG_E_INVALIDHEADER);
        EXPECT_EQ(storage, nullptr);
    }
}

TEST(CfbFaults, MiniCutoffOtherThan4096IsRefused) {
    CfbOptions options;
    // The format fixes the cutoff at 4096, so another value is a header error and is not followed
    // as a setting.
    options.miniCutoff = 2048;
    StoragePtr storage;
    EXPECT_EQ(OpenMemory(BuildCompoundFile(FaultEntries(), options), &storage), STG_E_INVALIDHEADER);
}

// --- reading, seeking, stat -----------------------------------------------------

class CfbStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        CfbOptions options;
        options.layout = CfbLayout::Interleaved;
        options.interleaveChunk = 5;  // runs of 2560 bytes
        data_ = PatternBytes(700000, 21);
        // The second stream gives the interleaving something to place between the runs of the
        // first. Its size and seed are repeated in the test that opens several streams, and its
        // time halves are checked by the Stat test, so these change together.
        file_ = BuildCompoundFile({{"Workbook", data_, 0x0123456789ABCDEFull}, {"Other", PatternBytes(90000, 22), 0}},
                                  options);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // storage_ and stream_ without checking them.
        ASSERT_EQ(OpenMemory(file_, &storage_), S_OK);
        ASSERT_EQ(OpenStream(storage_.get(), u"Workbook", &stream_), S_OK);
    }
    uint64_t Position() {
        // Seeking by 0 from the current position reports it without moving.
        ULARGE_INTEGER at{};
        EXPECT_EQ(stream_->Seek(Move(0), STREAM_SEEK_CUR, &at), S_OK);
        return at.QuadPart;
    }
    // Members are destroyed in reverse order: the stream first, then the storage, then the file
    // bytes they were opened on. Keep the strings declared first.
    std::string data_, file_;
    StoragePtr storage_;
    StreamPtr stream_;
};

TEST_F(CfbStreamTest, RandomReadsMatchTheOriginalAcrossRunsAndBuffers) {
    // A fixed seed makes each run try the same offsets, so a failure can be repeated.
    std::mt19937 rng(5);
    std::vector<char> chunk(600000);
    for (int i = 0; i < 2000; ++i) {
        // Reaches up to 9 bytes past the end, so that some reads start at or beyond it.
        uint64_t at = rng() % (data_.size() + 10);
        // Every 50th request may be up to 599999 bytes, within the 600000-byte chunk; the others
        // stay below 9000, so that both long and short reads are tried.
        ULONG want = (i % 50 == 0) ? rng() % 600000 : rng() % 9000;
        ASSERT_EQ(stream_->Seek(Move(static_cast<int64_t>(at)), STREAM_SEEK_SET, nullptr), S_OK);
        // Starts at a value no correct read of nothing would leave, which shows that Read sets the
        // count even when it returns no bytes.
        ULONG got = 1234;
        ASSERT_EQ(stream_->Read(chunk.data(), want, &got), S_OK);
        // For example, at 699990 a request for 100 gives 10 bytes, and at 700005 it gives none.
        // Both are S_OK.
        uint64_t expect = at >= data_.size() ? 0 : std::min<uint64_t>(want, data_.size() - at);
        ASSERT_EQ(got, expect) << "at " << at << " want " << want;
        // The start is clamped because substr throws when it lies past the end of the string.
        ASSERT_EQ(std::string(chunk.data(), got), data_.substr(std::min<uint64_t>(at, data_.size()), got));
        // A start past the end is not pulled back: after an empty read at 700005 the position is
        // still 700005.
        ASSERT_EQ(Position(), at + got);
    }
}

TEST_F(CfbStreamTest, SeekFromEachOrigin) {
    ULARGE_INTEGER at{};
    ASSERT_EQ(stream_->Seek(Move(100), STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 100u);
    ASSERT_EQ(stream_->Seek(Move(-40), STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 60u);
    ASSERT_EQ(stream_->Seek(Move(-4), STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, data_.size() - 4);
    char tail[8];
    ULONG got = 0;
    // Only 4 of the 8 bytes remain, and a short read at the end is still S_OK.
    ASSERT_EQ(stream_->Read(tail, 8, &got), S_OK);
    EXPECT_EQ(std::string(tail, got), data_.substr(data_.size() - 4));

    // Before the start is refused and leaves the position; past the end reads nothing.
    EXPECT_EQ(stream_->Seek(Move(-1), STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
    // The most negative offset is the awkward one for range checks, since negating it overflows.
    // It has to be refused like any other target before the start.
    EXPECT_EQ(stream_->Seek(Move(INT64_MIN), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
    // 7 is none of the three seek origins.
    EXPECT_EQ(stream_->Seek(Move(0), 7, nullptr), STG_E_INVALIDFUNCTION);
    // The short read above used up the last four bytes, and the three refused seeks must not have
    // moved the position from there.
    EXPECT_EQ(Position(), data_.size());
    ASSERT_EQ(stream_->Seek(Move(1000), STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(stream_->Read(tail, 8, &got), S_OK);
    EXPECT_EQ(got, 0u);
}

TEST_F(CfbStreamTest, StatGivesSizeTimeAndANameToDelete) {
    STATSTG stat{};
    ASSERT_EQ(stream_->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"Workbook");
    // The name belongs to the caller and is freed with delete[], unlike with Windows' own COM
    // calls, where CoTaskMemFree is used.
    delete[] stat.pwcsName;
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, data_.size());
    // The 64-bit time given to the builder comes back as the two 32-bit halves of a FILETIME, high
    // half 0x01234567.
    EXPECT_EQ(stat.mtime.dwHighDateTime, 0x01234567u);
    EXPECT_EQ(stat.mtime.dwLowDateTime, 0x89ABCDEFu);

    ASSERT_EQ(stream_->Stat(&stat, STATFLAG_NONAME), S_OK);
    // stat still held the pointer deleted above, so null here shows that Stat overwrites the field
    // even when no name is asked for.
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stream_->Stat(&stat, 5), STG_E_INVALIDFLAG);
    EXPECT_EQ(stream_->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);

    ASSERT_EQ(storage_->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"Root Entry");
    EXPECT_EQ(stat.type, STGTY_STORAGE);
    delete[] stat.pwcsName;
}

TEST_F(CfbStreamTest, StreamOutlivesItsStorage) {
    IStream* extra = stream_.get();
    // A count of 2 shows that the fixture held the sole reference. The matching Release below
    // leaves that one with stream_, while extra stays a borrowed pointer.
    EXPECT_EQ(extra->AddRef(), 2u);
    EXPECT_EQ(extra->Release(), 1u);
    // Drops the caller's storage reference first; the stream has to keep whatever it reads from
    // alive by itself.
    storage_.reset();
    EXPECT_TRUE(ReadAll(stream_.get()) == data_);
}

// A record walk that reads headers and seeks over bodies: gaps just inside,
// at and past the buffered bytes, and past the step-over distance.
TEST_F(CfbStreamTest, HeadersBetweenSeekedOverBodiesMatchTheOriginal) {
    // One pass over the gaps and their eight headers moves 397409 bytes, so the 700000-byte stream
    // is left near the end of the second pass, and each gap is tried twice.
    const int64_t gaps[] = {0, 1, 8224, 16383, 16384, 16385, 40000, 300000};
    uint64_t at = 0;
    char head[4];
    for (size_t i = 0; at < data_.size(); ++i) {
        ULONG got = 0;
        ASSERT_EQ(stream_->Read(head, sizeof head, &got), S_OK);
        const uint64_t expect = std::min<uint64_t>(sizeof head, data_.size() - at);
        ASSERT_EQ(got, expect);
        ASSERT_EQ(std::string(head, got), data_.substr(at, got)) << "at " << at;
        at += got;
        const int64_t gap = gaps[i % (sizeof gaps / sizeof gaps[0])];
        ASSERT_EQ(stream_->Seek(Move(gap), STREAM_SEEK_CUR, nullptr), S_OK);
        // The expected offset is kept apart from the stream, which is moved only by relative
        // seeks. An error in any one step therefore shows up in the next header.
        at += gap;
    }
}

// Streams of one file read on their own, opened and closed in any order,
// also on several threads.
TEST_F(CfbStreamTest, StreamsOfOneFileOpenedAndClosedInAnyOrder) {
    const std::string other = PatternBytes(90000, 22);
    StreamPtr a, b, c;
    ASSERT_EQ(OpenStream(storage_.get(), u"Other", &a), S_OK);
    EXPECT_TRUE(ReadAll(a.get()) == other);
    stream_.reset();
    // A second open of a stream that a has already read to its end: b needs its own position and
    // must start at 0.
    ASSERT_EQ(OpenStream(storage_.get(), u"Other", &b), S_OK);
    ASSERT_EQ(OpenStream(storage_.get(), u"Workbook", &c), S_OK);
    // Closing one of the two handles on the same stream must leave the other, and the stream
    // beside it, readable.
    a.reset();
    EXPECT_TRUE(ReadAll(c.get()) == data_);
    EXPECT_TRUE(ReadAll(b.get()) == other);
    c.reset();
    b.reset();

    // Ints rather than bools, because vector<bool> packs its elements into shared words and
    // threads writing neighbouring ones would race.
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, as the loop changes it while the thread runs. The rest is
        // captured by reference and stays alive until the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                StreamPtr stream;
                // Threads alternate between the streams out of step: thread 0 starts with the
                // large one and thread 1 with the small one, so both are in use through one shared
                // storage.
                const bool large = (t + round) % 2 == 0;
                // A worker that fails simply returns and leaves its ok entry at 0, which the check
                // after the joins reports.
                if (OpenStream(storage_.get(), large ? u"Workbook" : u"Other", &stream) != S_OK) return;
                if (ReadAll(stream.get()) != (large ? data_ : other)) return;
            }
            ok[t] = 1;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

// Reads at a position, from several threads at once and beside the
// stream's own reads, give the bytes there and leave its position alone.
TEST_F(CfbStreamTest, ReadsAtAPositionFromSeveralThreads) {
    // ReadAt is not part of IStream, so the concrete class is needed. The pointer is borrowed from
    // stream_.
    const auto* positional = dynamic_cast<const tq::cfb::Stream*>(stream_.get());
    ASSERT_NE(positional, nullptr);
    ASSERT_EQ(stream_->Seek(Move(1000), STREAM_SEEK_SET, nullptr), S_OK);
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own generator, since sharing one would be a race, and its own
            // seed, so that the threads read at different places.
            std::mt19937 rng(40 + t);
            std::vector<char> chunk(300000);
            for (int i = 0; i < 300; ++i) {
                const uint64_t at = rng() % (data_.size() + 10);
                const ULONG want = (i % 20 == 0) ? rng() % 300000 : rng() % 9000;
                ULONG got = 1234;
                if (positional->ReadAt(at, chunk.data(), want, &got) != S_OK) return;
                const uint64_t expect = at >= data_.size() ? 0 : std::min<uint64_t>(want, data_.size() - at);
                if (got != expect || std::string(chunk.data(), got) != data_.substr(std::min<uint64_t>(at, data_.size()), got))
                    return;
            }
            ok[t] = 1;
        });
    }
    std::vector<char> chunk(4000);
    ULONG got = 0;
    // Runs while the workers read. EXPECT is needed here: a failed ASSERT would leave the function
    // with threads not yet joined, and destroying those ends the program.
    EXPECT_EQ(stream_->Read(chunk.data(), 4000, &got), S_OK);
    EXPECT_EQ(std::string(chunk.data(), got), data_.substr(1000, 4000));
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
    // 1000 plus the 4000 bytes read here; the workers' 1200 positional reads must have added
    // nothing.
    EXPECT_EQ(Position(), 5000u);
    EXPECT_EQ(positional->ReadAt(0, nullptr, 1, &got), STG_E_INVALIDPOINTER);
}

TEST_F(CfbStreamTest, BadArguments) {
    // A nonsense non-null value, so that the null found after the failed call must have been
    // written by it. It is not dereferenced.
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(storage_->OpenStream(nullptr, nullptr, STGM_READ, 0, &stream), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(storage_->OpenStream(u"Workbook", nullptr, STGM_READ, 0, nullptr), STG_E_INVALIDPOINTER);
    // The second and fourth arguments are reserved: anything but null and 0 is refused, even for a
    // name that exists.
    EXPECT_EQ(storage_->OpenStream(u"Workbook", &stream, STGM_READ, 0, &stream), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(storage_->OpenStream(u"Workbook", nullptr, STGM_READ, 1, &stream), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(storage_->OpenStream(u"Workbook", nullptr, 0x12 /* read-write */, 0, &stream), STG_E_ACCESSDENIED);
    ULONG got = 9;
    EXPECT_EQ(stream_->Read(nullptr, 4, &got), STG_E_INVALIDPOINTER);
    // The count is cleared from 9 on failure as well, so a caller that looks only at it sees no
    // data.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(TQ_StgOpenStorageOnMemory(file_.data(), file_.size(), nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(TQ_ListStreamNames(nullptr, nullptr), E_POINTER);
}

// --- names ------------------------------------------------------------------------

TEST(CfbNames, LookupIgnoresCaseAndStaysInItsStorage) {
    // The slash puts Inner inside a storage of its own below the root, where a lookup from the
    // root must not find it.
    std::string file = BuildCompoundFile({{"Workbook", PatternBytes(5000, 1), 0},
                                          {"Caf\xc3\xa9", "x", 0},
                                          {"_VBA_PROJECT_CUR/Inner", PatternBytes(100, 2), 0}});
    StoragePtr storage;
    ASSERT_EQ(OpenMemory(file, &storage), S_OK);
    struct {
        std::u16string name;
        HRESULT expect;
    } cases[] = {
        {u"Workbook", S_OK},
        {u"WORKBOOK", S_OK},
        {u"workBOOK", S_OK},
        {u"CAF\u00c9", S_OK},
        {u"Book", STG_E_FILENOTFOUND},
        {u"Workbook2", STG_E_FILENOTFOUND},
        {u"Inner", STG_E_FILENOTFOUND},             // lives in a storage, not the root
        {u"_VBA_PROJECT_CUR", STG_E_FILENOTFOUND},  // a storage, not a stream
        {u"", STG_E_FILENOTFOUND},
        {std::u16string(40, u'W'), STG_E_FILENOTFOUND},
    };
    // The capital accented name needs case folding beyond ASCII. The 40-character name is longer
    // than the 31 characters a directory entry can hold, and must count as not found rather than
    // as an error of another kind.
    for (const auto& c : cases) {
        StreamPtr stream;
        EXPECT_EQ(OpenStream(storage.get(), c.name, &stream), c.expect);
    }
    std::vector<std::u16string> names;
    ASSERT_EQ(TQ_ListStreamNames(storage.get(), &names), S_OK);
    // Sorted because the order of the listing is not part of what is tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Caf\u00e9", u"Workbook"}));
}

// Many siblings make a deep tree; a swapped link at its top hides half of
// them from the search, and the scan of the root's entries still finds them.
TEST(CfbNames, OutOfOrderTreeFallsBackToScanning) {
    std::vector<CfbEntry> entries;
    // 7919 shares no factor with 1000, so the 40 numbers all differ, and they come out scattered:
    // 0, 919, 838, 757 and so on.
    for (int i = 0; i < 40; ++i) entries.push_back({"S" + std::to_string(i * 7919 % 1000), PatternBytes(10, i), 0});
    CfbOptions options;
    options.fault = CfbFault::InconsistentTree;
    StoragePtr storage;
    ASSERT_EQ(OpenMemory(BuildCompoundFile(entries, options), &storage), S_OK);
    for (const CfbEntry& e : entries) {
        StreamPtr stream;
        EXPECT_EQ(OpenStream(storage.get(), U16(e.name), &stream), S_OK) << e.name;
    }
}

// --- files ------------------------------------------------------------------------

class CfbFiles : public ::testing::Test {
protected:
    // Widens bytes one by one, so despite the parameter's name it suits ASCII paths only. The
    // accented file name is therefore appended as a UTF-16 literal by the test.
    static std::u16string Path(const std::string& utf8) {
        std::u16string out;
        for (unsigned char c : utf8) out.push_back(c);
        return out;
    }
};

TEST_F(CfbFiles, OpensByUtf16PathAndReportsMissingFiles) {
    std::vector<CfbEntry> entries = SampleEntries();
    std::string dir = tqtest::ScratchDir();
    // Written under its UTF-8 name and opened below by the UTF-16 one, so the open has to convert
    // the path correctly to find the file.
    ASSERT_TRUE(tqtest::WriteFileBytes(dir + "/caf\xc3\xa9.xls", BuildCompoundFile(entries)));
    std::u16string path = Path(dir) + u"/caf\u00e9.xls";

    IStorage* raw = nullptr;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0,
                             &raw),
              S_OK);
    StoragePtr storage(raw);
    StreamPtr stream;
    ASSERT_EQ(OpenStream(storage.get(), u"Workbook", &stream), S_OK);
    EXPECT_TRUE(ReadAll(stream.get()) == entries[0].data);

    std::u16string missing = Path(dir) + u"/nothing-here.xls";
    // raw still holds the address of the storage opened above, which the smart pointer owns, so
    // the null checked next proves that a failed open clears it.
    EXPECT_EQ(StgOpenStorage(missing.c_str(), nullptr, STGM_READ, nullptr, 0, &raw), STG_E_FILENOTFOUND);
    EXPECT_EQ(raw, nullptr);
    // A directory exists but cannot be opened as a file, so the answer is access denied, not file
    // not found.
    EXPECT_EQ(StgOpenStorage(Path(dir).c_str(), nullptr, STGM_READ, nullptr, 0, &raw), STG_E_ACCESSDENIED);
    EXPECT_EQ(StgOpenStorage(nullptr, nullptr, STGM_READ, nullptr, 0, &raw), STG_E_INVALIDPOINTER);
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ, nullptr, 0, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, 0x2 /* read-write */, nullptr, 0, &raw), STG_E_ACCESSDENIED);
}

TEST_F(CfbFiles, SeparateStoragesOnSeparateThreads) {
    std::string data = PatternBytes(1500000, 77);
    CfbOptions options;
    // Backward order breaks the stream into runs of one sector, so each read has many runs to
    // join.
    options.layout = CfbLayout::Backward;
    std::string path = tqtest::ScratchDir() + "/threads.xls";
    ASSERT_TRUE(tqtest::WriteFileBytes(path, BuildCompoundFile({{"Workbook", data, 0}}, options)));
    std::u16string wide = Path(path);
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                IStorage* raw = nullptr;
                // Each round opens the file anew, so the threads share only the path and the
                // expected bytes, unlike the earlier test where they share one storage.
                if (StgOpenStorage(wide.c_str(), nullptr, STGM_READ, nullptr, 0, &raw) != S_OK) return;
                StoragePtr storage(raw);
                StreamPtr stream;
                if (OpenStream(storage.get(), u"Workbook", &stream) != S_OK) return;
                if (ReadAll(stream.get()) != data) return;
            }
            ok[t] = 1;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

}  // namespace
