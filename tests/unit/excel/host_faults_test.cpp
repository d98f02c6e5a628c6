// Hosts that misbehave: a PutCellValue that refuses, stops or throws, a
// transfer buffer replaced by a tiny or failed one, a selection larger than
// the sheet or inverted, a sheet number out of range. Each import ends with
// its documented result, no exception reaches the host, the storage is
// released, and the same filter then imports the file correctly.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "support/biff_writer.h"
#include "support/host_session.h"
#include "support/paths.h"

namespace {

using namespace tqtest;

// Sheet 0: a NUMBER, a LABEL, a MULRK of three, a LABELSST, a NUMBER; sheet 1:
// a NUMBER and two texts longer than 8 bytes.
const std::string& Workbook() {
    static const std::string path = [] {
        WorkbookBuilder wb(8);
        wb.SstText({"shared", "a\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"});
        SheetBuilder& first = wb.AddSheet("First");
        first.Number(0, 0, 1.5).Label(0, 1, "abc");
        first.MulRk(1, 0, {{15, RkInt(10)}, {15, RkInt(11)}, {15, RkInt(12)}});
        first.LabelSst(2, 0, 0).Number(2, 2, 7);
        wb.AddSheet("Second").Number(0, 0, 100).Label(0, 1, "a longer label").LabelSst(1, 0, 1);
        std::string p = ScratchDir() + "/host_faults.xls";
        wb.WriteTo(p);
        return p;
    }();
    return path;
}

std::string Describe(const CheckedCall& c) {
    std::string s = c.label ? "L" : "P";
    s += std::to_string(c.row) + "," + std::to_string(c.col) + ":";
    return s + (c.type == cdtText || c.label ? c.text : std::to_string(c.number));
}

std::vector<std::string> Describe(const std::vector<CheckedCall>& calls) {
    std::vector<std::string> out;
    for (const CheckedCall& c : calls) out.push_back(Describe(c));
    return out;
}

const std::vector<std::string> kFirstSheet = {"P0,0:1.500000", "P0,1:abc",       "P1,0:10.000000",
                                              "P1,1:11.000000", "P1,2:12.000000", "P2,0:shared",
                                              "P2,2:7.000000"};

struct Import {
    int32_t result = 0;
    HRESULT hr = 0;  // the error state right after DoImport
    std::vector<std::string> calls;
    size_t violations = 0;
    std::string firstViolation;
    bool storageOpen = false;
};

Import RunImport(SessionFilter& filter, CheckingJunction& junction) {
    junction.Reset();
    junction.KeepCalls(true);
    Import out;
    out.result = filter.DoImport(8, &junction, Workbook().c_str(), 0, 0);
    out.hr = TQ_ExcelFilter::s_hrLastErrorState;
    out.calls = Describe(junction.Calls());
    out.violations = junction.Violations();
    if (!junction.ViolationTexts().empty()) out.firstViolation = junction.ViolationTexts().back();
    out.storageOpen = filter.StorageOpen();
    return out;
}

// A second import on the same filter, by a well-behaved host, is complete.
// The host names the whole first sheet: the filter keeps the sheet a failed
// import selected, and the driver measures that one.
void ExpectUsableAfterwards(SessionFilter& filter) {
    CheckingJunction good;
    good.SetChooser([](RECT* rect, int32_t* sheet, int* names) {
        *rect = RECT{0, 0, 2, 2};
        *sheet = 0;
        *names = 0;
    });
    Import again = RunImport(filter, good);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.hr, 0);
    EXPECT_EQ(again.calls, kFirstSheet);
    EXPECT_EQ(again.violations, 0u) << again.firstViolation;
    EXPECT_FALSE(again.storageOpen);
}

TEST(HostFaults, WellBehavedHostGetsEveryCell) {
    SessionFilter filter;
    ExpectUsableAfterwards(filter);
}

// ---- PutCellValue answers ----------------------------------------------------

struct PutCase {
    const char* name;
    std::function<int(size_t)> policy;
    int32_t result;
    std::vector<std::string> calls;  // every call the host saw
    HRESULT hr;                      // the error state the import leaves
};
void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name; }

class PutAnswers : public ::testing::TestWithParam<PutCase> {};

TEST_P(PutAnswers, EndAsDocumentedAndLeaveTheFilterUsable) {
    const PutCase& c = GetParam();
    SessionFilter filter;
    CheckingJunction junction;
    junction.Choose(0, 0);
    junction.SetPutPolicy(c.policy);
    Import out = RunImport(filter, junction);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_EQ(out.calls, c.calls);
    EXPECT_FALSE(out.storageOpen);
    ExpectUsableAfterwards(filter);
}

std::function<int(size_t)> At(size_t call, int answer) {
    return [call, answer](size_t n) { return n == call ? answer : 1; };
}

std::function<int(size_t)> ThrowAt(size_t call, bool standard) {
    return [call, standard](size_t n) -> int {
        if (n != call) return 1;
        if (standard) throw std::runtime_error("host failure");
        throw 42;
    };
}

std::vector<std::string> Head(size_t n) { return {kFirstSheet.begin(), kFirstSheet.begin() + n}; }

std::vector<std::string> WithoutMulRkTail() {
    return {kFirstSheet[0], kFirstSheet[1], kFirstSheet[2], kFirstSheet[3], kFirstSheet[5], kFirstSheet[6]};
}

INSTANTIATE_TEST_SUITE_P(
    Host, PutAnswers,
    ::testing::Values(
        // Refusal (neither bit) ends the pass: -19, nothing after it.
        PutCase{"refuse_single", At(1, 0), -19, Head(2), E_ABORT},
        PutCase{"refuse_in_mulrk", At(3, 0), -19, Head(4), E_ABORT},
        // Stop (bit 1) on a single-cell record ends the pass; inside a MULRK
        // it skips the rest of that record only.
        PutCase{"stop_single", At(0, 2), -19, Head(1), E_ABORT},
        PutCase{"stop_in_mulrk", At(3, 2), 0, WithoutMulRkTail(), 0},
        PutCase{"stop_and_stored", At(1, 3), -19, Head(2), E_ABORT},
        // An exception is a failed pass; nothing escapes to the host.
        PutCase{"throw_std_single", ThrowAt(0, true), -19, Head(1), E_UNEXPECTED},
        PutCase{"throw_other_single", ThrowAt(1, false), -19, Head(2), E_UNEXPECTED},
        PutCase{"throw_in_mulrk", ThrowAt(2, true), -19, Head(3), E_UNEXPECTED},
        PutCase{"throw_on_text", ThrowAt(5, true), -19, Head(6), E_UNEXPECTED},
        PutCase{"throw_bad_alloc", [](size_t) -> int { throw std::bad_alloc(); }, -19, Head(1), E_OUTOFMEMORY}),
    [](const ::testing::TestParamInfo<PutCase>& info) { return std::string(info.param.name); });

// ---- exceptions from the other host calls ----------------------------------------

class ThrowingJunction : public CheckingJunction {
public:
    enum Where { kMaxExtents, kChoose, kUsedExtents, kSize, kLabel };
    explicit ThrowingJunction(Where where) : where_(where) {}
    int MaxWorkSheetExtents(uint32_t& rows, uint32_t& cols) const override {
        if (where_ == kMaxExtents) throw std::runtime_error("extents");
        return CheckingJunction::MaxWorkSheetExtents(rows, cols);
    }
    void ChooseSelection(RECT* selection, int32_t* sheet, int* firstRowNames) override {
        if (where_ == kChoose) throw std::runtime_error("choose");
        CheckingJunction::ChooseSelection(selection, sheet, firstRowNames);
    }
    int WorkSheetExtents(int32_t& rows, int32_t& cols) const override {
        if (where_ == kUsedExtents) throw std::runtime_error("used");
        return CheckingJunction::WorkSheetExtents(rows, cols);
    }
    int SetWorksheetSize(int32_t rows, int32_t cols) override {
        if (where_ == kSize) throw std::runtime_error("size");
        return CheckingJunction::SetWorksheetSize(rows, cols);
    }
    int32_t PutLabel(int32_t col, const char* label, int flag) override {
        if (where_ == kLabel) throw std::runtime_error("label");
        return CheckingJunction::PutLabel(col, label, flag);
    }

private:
    Where where_;
};

TEST(HostFaults, ExceptionFromAnyHostCallIsAFailedImport) {
    for (auto where : {ThrowingJunction::kMaxExtents, ThrowingJunction::kChoose, ThrowingJunction::kUsedExtents,
                       ThrowingJunction::kSize, ThrowingJunction::kLabel}) {
        SCOPED_TRACE(where);
        SessionFilter filter;
        ThrowingJunction junction(where);
        junction.Choose(0, where == ThrowingJunction::kLabel ? 1 : 0);
        int32_t result = 0;
        bool escaped = false;
        try {
            result = filter.DoImport(8, &junction, Workbook().c_str(), 0, 0);
        } catch (...) {
            escaped = true;
        }
        EXPECT_FALSE(escaped) << "an exception crossed the library boundary";
        EXPECT_EQ(result, -19);
        EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, E_UNEXPECTED);
        EXPECT_FALSE(filter.StorageOpen());
        ExpectUsableAfterwards(filter);
    }
}

// ---- transfer buffers ------------------------------------------------------------

TEST(HostFaults, TransferBufferTooSmallForANumberFailsWithoutACell) {
    for (int32_t size : {1, 2, 7}) {
        SCOPED_TRACE(size);
        SessionFilter filter;
        CheckingJunction junction;
        junction.Choose(0, 0);
        ASSERT_EQ(junction.SetExportBuffer(size), 1);
        Import out = RunImport(filter, junction);
        EXPECT_EQ(out.result, -19);
        EXPECT_EQ(out.hr, E_POINTER);
        EXPECT_TRUE(out.calls.empty()) << out.calls.front();
        EXPECT_EQ(out.violations, 0u) << out.firstViolation;
        EXPECT_FALSE(out.storageOpen);
        ASSERT_EQ(junction.SetExportBuffer(4096), 1);
        ExpectUsableAfterwards(filter);
    }
}

TEST(HostFaults, SmallTransferBufferCutsTextAtACharacterAndKeepsNumbers) {
    // Text keeps size - 1 bytes, cut before a character that does not fit
    // whole ("a" and four of five two-byte characters in 8 or 9 bytes).
    const std::string a4 = "a\xc3\xa4\xc3\xa4\xc3\xa4";
    const struct {
        int32_t size;
        std::vector<std::string> calls;
    } cases[] = {
        {9, {"P0,0:100.000000", "P0,1:a longer", "P1,0:" + a4}},
        {8, {"P0,0:100.000000", "P0,1:a longe", "P1,0:" + a4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        SessionFilter filter;
        CheckingJunction junction;
        junction.Choose(1, 0);
        ASSERT_EQ(junction.SetExportBuffer(c.size), 1);
        Import out = RunImport(filter, junction);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.calls, c.calls);
        EXPECT_EQ(out.violations, 0u) << out.firstViolation;
        ASSERT_EQ(junction.SetExportBuffer(4096), 1);
        ExpectUsableAfterwards(filter);
    }
}

TEST(HostFaults, FailedTransferBufferFailsWithoutACell) {
    for (int32_t size : {0, -1, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(size);
        SessionFilter filter;
        CheckingJunction junction;
        junction.Choose(0, 0);
        EXPECT_EQ(junction.SetExportBuffer(size), 0);
        EXPECT_EQ(junction.TransferBuffer(), nullptr);
        Import out = RunImport(filter, junction);
        EXPECT_EQ(out.result, -19);
        EXPECT_EQ(out.hr, E_POINTER);
        EXPECT_TRUE(out.calls.empty());
        EXPECT_FALSE(out.storageOpen);
        ASSERT_EQ(junction.SetExportBuffer(4096), 1);
        ExpectUsableAfterwards(filter);
    }
}

TEST(HostFaults, NoJunctionFailsWithItsOwnErrorState) {
    SessionFilter filter;
    TQ_ExcelFilter::s_hrLastErrorState = E_UNEXPECTED;  // whatever came before
    EXPECT_EQ(filter.DoImport(8, nullptr, Workbook().c_str(), 0, 0), -19);
    EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, E_POINTER);
    ExpectUsableAfterwards(filter);
}

// ---- selections --------------------------------------------------------------------

struct SelectionCase {
    const char* name;
    RECT rect;  // what the host puts in place of the sheet's rectangle
    int32_t sheet;
    int32_t result;
    size_t cells;  // cells delivered
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class Selections : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selections, EndAsDocumentedAndLeaveTheFilterUsable) {
    const SelectionCase& c = GetParam();
    SessionFilter filter;
    CheckingJunction junction;
    junction.SetChooser([&c](RECT* rect, int32_t* sheet, int*) {
        *rect = c.rect;
        *sheet = c.sheet;
    });
    junction.Choose(-1, 0);
    Import out = RunImport(filter, junction);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.calls.size(), c.cells);
    EXPECT_EQ(out.violations, 0u) << out.firstViolation;
    EXPECT_FALSE(out.storageOpen);
    ExpectUsableAfterwards(filter);
}

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Host, Selections,
    ::testing::Values(
        // Larger than the sheet: the sheet's cells, nothing else.
        SelectionCase{"larger", {0, 0, 255, 65535}, 0, 0, 7},
        SelectionCase{"largest", {0, 0, kMax, kMax}, 0, 0, 7},
        // Inverted or empty: no cell.
        SelectionCase{"inverted_columns", {3, 0, 1, 2}, 0, 0, 0},
        SelectionCase{"inverted_rows", {0, 2, 2, 0}, 0, 0, 0},
        SelectionCase{"negative", {-5, -5, -1, -1}, 0, 0, 0},
        SelectionCase{"extremes", {kMax, kMax, kMin, kMin}, 0, 0, 0},
        // A directory index of no sheet: no cell.
        SelectionCase{"sheet_past_directory", {0, 0, 2, 2}, 99, 0, 0},
        SelectionCase{"sheet_negative", {0, 0, 2, 2}, -5, 0, 0},
        SelectionCase{"sheet_before_first", {0, 0, 2, 2}, -1, 0, 0},
        SelectionCase{"sheet_largest", {0, 0, 2, 2}, kMax, 0, 0}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

}  // namespace
