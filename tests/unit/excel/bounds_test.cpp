// Resource bounds on crafted files: whatever a count, a chain, an offset or a
// record length claims, an import ends with its documented result, in time
// linear in the file, with allocations backed by the file's own bytes.
//
// Allocation is measured by replacing the global operator new/delete of the
// test binary with counting ones (the library allocates through them only).
// ThreadSanitizer's runtime owns those operators, so a TSan build checks the
// results and the time only.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "support/biff_writer.h"
#include "support/cfb_builder.h"
#include "support/host_session.h"
#include "support/paths.h"

// ---- counting allocator ------------------------------------------------------

#if defined(__SANITIZE_THREAD__)
#define TQ_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TQ_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef TQ_COUNT_ALLOCATIONS
#define TQ_COUNT_ALLOCATIONS 1
#endif

namespace {

std::atomic<size_t> g_liveBytes{0};
std::atomic<size_t> g_peakBytes{0};
std::atomic<size_t> g_largest{0};
std::atomic<size_t> g_totalBytes{0};  // every allocation, freed or not

#if TQ_COUNT_ALLOCATIONS
void NoteAlloc(void* p) {
    if (p == nullptr) return;
    size_t size = malloc_usable_size(p);
    g_totalBytes.fetch_add(size, std::memory_order_relaxed);
    size_t live = g_liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    size_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    size_t largest = g_largest.load(std::memory_order_relaxed);
    while (size > largest && !g_largest.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
    }
}

void* CountedAlloc(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    NoteAlloc(p);
    return p;
}

void CountedFree(void* p) {
    if (p == nullptr) return;
    g_liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
#endif

}  // namespace

#if TQ_COUNT_ALLOCATIONS
void* operator new(size_t size) {
    void* p = CountedAlloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) {
    void* p = CountedAlloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
#endif

// ---- fixtures ------------------------------------------------------------------

namespace {

using namespace tqtest;

struct Outcome {
    int32_t result = 1;
    std::vector<CheckedCall> calls;
    size_t violations = 0;
    std::string firstViolation;
    double seconds = 0;
    size_t peakBytes = 0;     // above what was live when the import started
    size_t largestBlock = 0;  // the largest single allocation during the import
    size_t totalBytes = 0;    // all bytes allocated during the import
};

std::string WriteScratch(const std::string& name, const std::string& bytes) {
    std::string path = ScratchDir() + "/" + name;
    WriteFileBytes(path, bytes);
    return path;
}

// One DoImport on a fresh filter, measured from the filter's construction to
// its destruction. The driver measures the sheet selected before the import
// (sheet 0 on a fresh filter), so a host that imports another sheet selects
// it first with SetFileStats (visibleSheet).
Outcome Import(const std::string& path, int32_t sheetIndex = -1, int32_t visibleSheet = -1) {
    Outcome out;
    CheckingJunction junction;
    junction.KeepCalls(true);
    junction.Choose(sheetIndex, 0);
    size_t base = g_liveBytes.load();
    g_peakBytes.store(base);
    g_largest.store(0);
    size_t totalBase = g_totalBytes.load();
    auto start = std::chrono::steady_clock::now();
    {
        SessionFilter filter;
        if (visibleSheet >= 0) {
            filter.SetPath(path);
            RECT extent;
            filter.ReadSheetNames();
            filter.SetFileStats(visibleSheet, extent);
        }
        out.result = filter.DoImport(8, &junction, path.c_str(), 0, 0);
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.peakBytes = g_peakBytes.load() - base;
    out.largestBlock = g_largest.load();
    out.totalBytes = g_totalBytes.load() - totalBase;
    out.calls = junction.Calls();
    out.violations = junction.Violations();
    if (!junction.ViolationTexts().empty()) out.firstViolation = junction.ViolationTexts()[0];
    return out;
}

// What a bound allows: a small multiple of the file plus the fixed buffers
// (a shared string or an XF costs its objects some times its bytes).
size_t MemoryBound(size_t fileSize) { return 8 * fileSize + (256u << 10); }

void ExpectBounded(const Outcome& out, size_t fileSize, double seconds = 2.0) {
    EXPECT_EQ(out.violations, 0u) << out.firstViolation;
    EXPECT_LT(out.seconds, seconds);
    if (TQ_COUNT_ALLOCATIONS) {
        EXPECT_LE(out.peakBytes, MemoryBound(fileSize)) << "largest block " << out.largestBlock;
    }
}

std::vector<double> Numbers(const Outcome& out) {
    std::vector<double> values;
    for (const CheckedCall& c : out.calls)
        if (!c.label && c.type != cdtText) values.push_back(c.number);
    return values;
}

std::string Cfb(const std::string& stream, CfbOptions options = {}) {
    return BuildCompoundFile({{"Workbook", stream, 0}}, options);
}

void Put32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// A workbook of one sheet whose stream is larger than the mini-stream cutoff,
// so that its chain lives in the FAT.
std::string LargeSheetStream() {
    WorkbookBuilder wb(8);
    SheetBuilder& sheet = wb.AddSheet("Big");
    for (uint16_t r = 0; r < 600; ++r) sheet.Number(r, 0, r);
    return wb.Stream();
}

// ---- shared strings ------------------------------------------------------------

TEST(Bounds, LyingSstCountReservesOnlyWhatTheRecordHolds) {
    for (uint32_t count : {0x7FFFFFFFu, 0x10000000u, 100000u}) {
        WorkbookBuilder wb(8);
        wb.SstText({"a", "b", "c"}).SstCounts(count, count);
        wb.AddSheet("S").LabelSst(0, 0, 2).Number(1, 0, 5);
        std::string file = wb.File();
        Outcome out = Import(WriteScratch("lying_sst.xls", file));
        SCOPED_TRACE(count);
        ExpectBounded(out, file.size());
        // The three strings the record holds are loaded; the claim of more
        // only ends the table early.
        EXPECT_EQ(out.result, 0);
        ASSERT_EQ(out.calls.size(), 2u);
        EXPECT_EQ(out.calls[0].text, "c");
        EXPECT_EQ(out.calls[1].number, 5);
    }
}

// ---- compound-file chains ------------------------------------------------------

struct ContainerCase {
    const char* name;
    CfbFault fault;
    int headerDifatSlots;
    size_t patchOffset;  // 0: none
    uint32_t patchValue;
};
void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ContainerBounds : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerBounds, EndsInBoundedTimeAndMemory) {
    const ContainerCase& c = GetParam();
    CfbOptions options;
    options.fault = c.fault;
    options.headerDifatSlots = c.headerDifatSlots;
    std::string file = Cfb(LargeSheetStream(), options);
    if (c.patchOffset != 0) Put32(file, c.patchOffset, c.patchValue);
    Outcome out = Import(WriteScratch(std::string(c.name) + ".xls", file));
    ExpectBounded(out, file.size());
    // Either the container is refused (no workbook: -16; a stream that
    // breaks off while read: -19) or what it holds is read correctly.
    if (out.result == 0) {
        std::vector<double> values = Numbers(out);
        ASSERT_EQ(values.size(), 600u);
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], double(i));
    } else {
        EXPECT_TRUE(out.result == -16 || out.result == -19) << out.result;
    }
}

// Header fields: 44 FAT sector count, 68 first DIFAT sector, 72 DIFAT sector count.
INSTANTIATE_TEST_SUITE_P(
    Chains, ContainerBounds,
    ::testing::Values(ContainerCase{"fat_loop", CfbFault::FatLoop, 109, 0, 0},
                      ContainerCase{"difat_self_loop", CfbFault::DifatSelfLoop, 0, 0, 0},
                      ContainerCase{"difat_self_loop_huge_count", CfbFault::DifatSelfLoop, 0, 72, 0x7FFFFFFFu},
                      ContainerCase{"huge_fat_count", CfbFault::None, 109, 44, 0x7FFFFFFFu},
                      ContainerCase{"directory_loop", CfbFault::DirectoryChainLoop, 109, 0, 0},
                      ContainerCase{"huge_stream_size", CfbFault::HugeStreamSize, 109, 0, 0}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// ---- record lengths ------------------------------------------------------------

TEST(Bounds, LongestRecordIsPassedOver) {
    const std::string junk(65535, '\x5A');
    WorkbookBuilder wb(8);
    wb.GlobalRaw(0x1234, junk);
    SheetBuilder& sheet = wb.AddSheet("Long");
    sheet.Number(0, 0, 1).Raw(0x1235, junk).Number(1, 0, 2);
    // A cell record id with a body longer than any cell: nothing of it is
    // taken, the cells around it are.
    sheet.CellRecord(2, rec::kNumber, junk).Number(3, 0, 4);
    std::string file = wb.File();
    Outcome out = Import(WriteScratch("long_record.xls", file));
    ExpectBounded(out, file.size());
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(Numbers(out), (std::vector<double>{1, 2, 4}));
}

TEST(Bounds, ShortCellBodiesUseNoStaleBytes) {
    // Each short record follows a full one whose value bytes are still in the
    // record buffer: a decoder reading past the body would deliver them again.
    WorkbookBuilder wb(8);
    SheetBuilder& sheet = wb.AddSheet("Short");
    Body number = Body().u16(1).u16(0).u16(15);  // row, column, XF; no value
    Body rk = Body().u16(3).u16(0).u16(15).u16(0);
    Body mulrk = Body().u16(5).u16(0).u16(15);
    sheet.Number(0, 0, 777).CellRecord(1, rec::kNumber, number);
    sheet.RkValue(2, 0, 778).CellRecord(3, rec::kRk, rk);
    sheet.MulRk(4, 0, {{15, RkInt(779)}, {15, RkInt(779)}}).CellRecord(5, rec::kMulRk, mulrk);
    sheet.Number(6, 0, 780);
    std::string file = wb.File();
    Outcome out = Import(WriteScratch("short_cells.xls", file));
    ExpectBounded(out, file.size());
    size_t stale = 0;
    for (const CheckedCall& c : out.calls)
        if (c.row == 1 || c.row == 3 || c.row == 5) stale += c.type != cdtNone;
    EXPECT_EQ(stale, 0u) << "a short cell record delivered a value";
    std::vector<double> values = Numbers(out);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 780);
}

TEST(Bounds, SheetOfOnlyEmptyRecordsImportsInLinearTime) {
    // 200000 empty records of several ids, cell ids among them, between a
    // DIMENSIONS that claims the largest sheet and the EOF.
    const uint16_t ids[] = {0x0000, rec::kNumber, rec::kLabelSst, rec::kMulRk, rec::kRow, rec::kContinue};
    WorkbookBuilder wb(8);
    SheetBuilder& sheet = wb.AddSheet("Empty").Dimensions(0, 65536, 0, 256);
    for (int i = 0; i < 200000; ++i) sheet.Raw(ids[i % 6], "");
    std::string file = wb.File();
    Outcome out = Import(WriteScratch("empty_records.xls", file));
    ExpectBounded(out, file.size(), 5.0);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.calls.empty());
}

// ---- many records of one kind ------------------------------------------------

// A table that grows by a fixed step copies itself once per step: the bytes
// allocated on the way grow with the square of the record count, and so does
// the time. Each kind of table-filling record, many times over, must cost
// allocations in proportion to the file.
struct ManyCase {
    const char* name;
    int count;
    std::function<void(WorkbookBuilder&, int)> add;
};
void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.name; }

class ManyRecords : public ::testing::TestWithParam<ManyCase> {};

TEST_P(ManyRecords, CostAllocationsInProportionToTheFile) {
    const ManyCase& c = GetParam();
    WorkbookBuilder wb(8);
    for (int i = 0; i < c.count; ++i) c.add(wb, i);
    wb.AddSheet("Last").Number(0, 0, 1);
    std::string file = wb.File();
    Outcome out = Import(WriteScratch(std::string("many_") + c.name + ".xls", file));
    ExpectBounded(out, file.size(), 5.0);
    if (TQ_COUNT_ALLOCATIONS) {
        EXPECT_LE(out.totalBytes, 16 * file.size() + (1u << 20)) << out.totalBytes << " bytes allocated in all for " << file.size()
                                                                  << " bytes of file";
    }
}

std::string Numbered(const char* stem, int i) { return stem + std::to_string(i); }

INSTANTIATE_TEST_SUITE_P(
    Tables, ManyRecords,
    ::testing::Values(
        ManyCase{"boundsheets", 100000,
                 [](WorkbookBuilder& wb, int i) {
                     wb.GlobalRaw(rec::kBoundSheet,
                                  Body().u32(0).u8(0).u8(0).str8(Numbered("S", i), false));
                 }},
        ManyCase{"hidden_boundsheets", 100000,
                 [](WorkbookBuilder& wb, int i) {
                     wb.GlobalRaw(rec::kBoundSheet, Body().u32(0).u8(1).u8(0).str8(Numbered("H", i), false));
                 }},
        ManyCase{"xfs", 100000, [](WorkbookBuilder& wb, int) { wb.AddXF(0); }},
        ManyCase{"formats", 100000,
                 [](WorkbookBuilder& wb, int i) { wb.Format(static_cast<uint16_t>(164 + i % 60000), "0.0"); }},
        ManyCase{"names", 100000, [](WorkbookBuilder& wb, int i) { wb.Name(Numbered("N", i), 0, 0, 1, 0, 1); }},
        ManyCase{"shared_strings", 1,
                 [](WorkbookBuilder& wb, int) {
                     std::vector<std::string> texts;
                     for (int i = 0; i < 100000; ++i) texts.push_back(Numbered("s", i));
                     wb.SstText(texts);
                 }}),
    [](const ::testing::TestParamInfo<ManyCase>& info) { return std::string(info.param.name); });

// ---- offsets into the stream -----------------------------------------------------

TEST(Bounds, BoundSheetOffsetPastTheStreamDeliversNothingOfAnotherSheet) {
    WorkbookBuilder wb(8);
    wb.AddSheet("Lost").Number(0, 0, 1);
    wb.AddSheet("Kept").Number(0, 0, 2).Number(1, 1, 3);
    std::string stream = wb.Stream();
    Put32(stream, wb.BoundSheetPos()[0] + 4, 0xFFFFFF00u);
    std::string file = Cfb(stream);
    std::string path = WriteScratch("boundsheet_past_end.xls", file);

    Outcome lost = Import(path, 0);
    ExpectBounded(lost, file.size());
    EXPECT_TRUE(lost.result == 0 || lost.result == -19) << lost.result;
    EXPECT_TRUE(lost.calls.empty()) << "cells of another sheet";

    Outcome kept = Import(path, 1, 1);
    EXPECT_EQ(kept.result, 0);
    EXPECT_EQ(Numbers(kept), (std::vector<double>{2, 3}));

    TQ_ExcelFilter filter;
    TQ_ExcelFilter::s_hrLastErrorState = 0;
    CheckingJunction junction;
    filter.DoImport(8, &junction, path.c_str(), 0, 0);
    EXPECT_EQ(filter.SeekToStreamPosition(0, 0), 0);
    EXPECT_EQ(junction.Puts(), 0u);
}

// A sheet in row blocks whose DBCELLs can be bent to point backwards.
struct BlockSheet {
    std::string stream;
    size_t indexPos = 0;  // header of the INDEX record
    size_t indexEntries = 0;
    std::vector<size_t> dbcells;
};

BlockSheet MakeBlockSheet() {
    WorkbookBuilder wb(8);
    SheetBuilder& sheet = wb.AddSheet("Blocks").SetLayout(SheetBuilder::Layout::kRowBlocks).WithIndex();
    for (uint16_t r = 0; r < 70; ++r) sheet.Number(r, 0, r);
    BlockSheet b;
    b.stream = wb.Stream();
    b.dbcells = sheet.DbCellPos();
    for (const ParsedRecord& r : ParseRecords(b.stream)) {
        if (r.id == rec::kIndex) {
            b.indexPos = r.pos;
            b.indexEntries = (r.body.size() - 16) / 4;
        }
    }
    return b;
}

int SeekRow(const std::string& path, int row, HRESULT* hr) {
    TQ_ExcelFilter filter;
    CheckingJunction junction;
    if (filter.DoImport(8, &junction, path.c_str(), 0, 0) != 0) return -1;
    int found = filter.SeekToStreamPosition(0, row);
    *hr = TQ_ExcelFilter::s_hrLastErrorState;
    return found;
}

TEST(Bounds, DbCellPointingBackwardsEndsTheLookUp) {
    BlockSheet b = MakeBlockSheet();
    ASSERT_EQ(b.dbcells.size(), 3u);
    ASSERT_EQ(b.indexEntries, 3u);
    const std::string original = b.stream;

    // The distance to the block's first ROW reaches back to the sheet's BOF,
    // then to the DBCELL itself.
    for (uint32_t distance : {uint32_t(b.dbcells[1] - b.indexPos + 20), 0u}) {
        std::string stream = original;
        Put32(stream, b.dbcells[1] + 4, distance);
        std::string file = Cfb(stream);
        std::string path = WriteScratch("dbcell_backwards.xls", file);
        HRESULT hr = 0;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SeekRow(path, 32, &hr), 0) << distance;
        EXPECT_EQ(hr, E_UNEXPECTED);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
        // The import walks forward and never follows a DBCELL.
        Outcome out = Import(path);
        ExpectBounded(out, file.size());
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(Numbers(out).size(), 70u);
    }

    // Every INDEX entry names the first DBCELL: each block read once, none decides.
    std::string stream = original;
    for (size_t i = 0; i < b.indexEntries; ++i) Put32(stream, b.indexPos + 4 + 16 + 4 * i, uint32_t(b.dbcells[0]));
    std::string path = WriteScratch("index_backwards.xls", Cfb(stream));
    HRESULT hr = 0;
    EXPECT_EQ(SeekRow(path, 65, &hr), 0);
    EXPECT_EQ(SeekRow(path, 0, &hr), 1);
}

}  // namespace
