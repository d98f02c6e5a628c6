// The import driver: the order of host calls, the worksheet-size arithmetic,
// result codes and error states, the pass mechanism's storage handling, and
// the host's ways to learn and pick a sheet.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/filter_probe.h"
#include "support/biff_writer.h"
#include "support/cfb_builder.h"
#include "support/paths.h"
#include "support/recording_junction.h"

using tqtest::Probe;
using tqtest::RecordingJunction;
using tqtest::SheetType;
using tqtest::WorkbookBuilder;
using Strings = std::vector<std::string>;

namespace {

// A filter whose cell pass only records that it ran and what the driver had
// set up by then.
class DriverProbe : public Probe {
public:
    // Answer of the replaced cell pass: 1 is success, and 0 makes DoImport return -19.
    int importResult = 1;
    int imports = 0;
    // Stays -1 when the pass did not run, and is set to -1 when AccessExcelFile fails in it;
    // otherwise it holds the filter's BIFF8 flag.
    int biff8AtImport = -1;
    std::string firstSheetAtImport;

protected:
    // Stands in for the real cell pass, so no cell reaches the host and the tests see the driver's
    // work alone. It looks at the storage and the sheet directory while the driver still holds
    // them.
    int ImportExcel() override {
        ++imports;
        // The storage is still open for the cell pass to reuse.
        biff8AtImport = AccessExcelFile(m_szFileName, nullptr) ? m_bBiff8Stream : -1;
        firstSheetAtImport = SheetName(0);
        return importResult;
    }
};

std::string Scratch(const std::string& name) { return tqtest::ScratchDir() + "/driver_" + name; }

// A workbook of 100 rows by 5 columns on "Sheet1" (and 4 by 3 on "Data").
std::string Workbook(const std::string& name, int biff = 8, bool bothStreams = false,
                     const std::string& first = "Sheet1") {
    WorkbookBuilder book(biff);
    // The ends given to Dimensions are exclusive: 0 to 100 and 0 to 5 become the rectangle
    // 0,0,4,99 offered to the host. The two numbers sit in its opposite corners.
    book.AddSheet(first).Dimensions(0, 100, 0, 5).Number(0, 0, 1).Number(99, 4, 2);
    book.AddSheet("Data").Dimensions(0, 4, 0, 3).Number(3, 2, 7);
    const std::string path = Scratch(name);
    book.WriteTo(path, bothStreams);
    return path;
}

std::string EncryptedWorkbook() {
    WorkbookBuilder book(8);
    book.FilePass();
    book.AddSheet("Secret").Dimensions(0, 3, 0, 3).Number(0, 0, 1);
    const std::string path = Scratch("encrypted.xls");
    book.WriteTo(path);
    return path;
}

// at(0) throws when no selection was asked for, so the test fails instead of reading past an empty
// list.
std::string Choose(const RecordingJunction& j) { return j.Texts(tqtest::JunctionEvent::kChoose).at(0); }

}  // namespace

TEST(DoImport, OrderOfHostCalls) {
    const std::string path = Workbook("order.xls");
    struct Case {
        bool insert;
        Strings order;
    };
    // The host's limits must be known before the selection is offered, and the sheet is sized
    // before cells are inserted. The insert call comes only with m_bInsertCells.
    const Case cases[] = {
        {false, {"MaxExtents", "Choose", "UsedExtents", "Size"}},
        {true, {"MaxExtents", "Choose", "UsedExtents", "Size", "Insert"}},
    };
    for (const Case& c : cases) {
        DriverProbe filter;
        filter.m_bInsertCells = c.insert;
        RecordingJunction junction;
        EXPECT_EQ(filter.DoImport(8, &junction, path.c_str(), 0, 0), 0);
        EXPECT_EQ(junction.CallOrder(), c.order);
        EXPECT_EQ(filter.imports, 1);
        EXPECT_EQ(Choose(junction), "Choose 0,0,4,99 s=0 f=1");
        EXPECT_TRUE(junction.Violations().empty());
        EXPECT_EQ(filter.m_pStorage, nullptr);  // released when the driver ends
    }
}

TEST(DoImport, WorksheetSizeArithmetic) {
    const std::string path = Workbook("size.xls");
    struct Case {
        bool insert;
        int firstRowNames;
        std::string size;
        std::string insertRect;  // "" when none
    };
    // The import goes to row 10, column 2. Without insertion the size is 10 + 100 rows by 2 + 5
    // columns. With insertion the 50 used rows are added, 160 in all, but the 3 used columns are
    // not. The inserted rectangle runs from column 2 to 2 + 5 - 1 = 6 and from row 10 to 10 + 100
    // - 1 = 109. It ends at 108 when the first row holds names, since that row fills no cells; the
    // size stays the same.
    const Case cases[] = {
        {false, 1, "Size 110,7", ""},
        {false, 0, "Size 110,7", ""},
        {true, 0, "Size 160,7", "Insert 2,10,6,109"},
        {true, 1, "Size 160,7", "Insert 2,10,6,108"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.insert << c.firstRowNames);
        DriverProbe filter;
        filter.m_bInsertCells = c.insert;
        RecordingJunction junction;
        junction.SetSelection({0, 0, 4, 99});
        junction.SetFirstRowNames(c.firstRowNames);
        junction.SetUsedExtents(50, 3);
        EXPECT_EQ(filter.DoImport(9, &junction, path.c_str(), 10, 2), 0);
        EXPECT_EQ(junction.Texts(tqtest::JunctionEvent::kSetSize), Strings{c.size});
        EXPECT_EQ(junction.Texts(tqtest::JunctionEvent::kInsert),
                  c.insertRect.empty() ? Strings{} : Strings{c.insertRect});
    }
}

TEST(DoImport, HostLimitsClampTheSheet) {
    const std::string path = Workbook("limits.xls");
    struct Case {
        uint32_t maxRows, maxCols;
        int answer;
        std::string choose;
    };
    // A limit is a count, so the last index is one less: 40 rows and 3 columns give bottom 39 and
    // right 2. The largest unsigned value is taken as signed -1, which is below the sheet's size
    // and so clamps both ends to -1 - 1 = -2.
    const Case cases[] = {
        {40, 3, 1, "Choose 0,0,2,39 s=0 f=1"},
        {40, 3, 0, "Choose 0,0,4,99 s=0 f=1"},                  // the answer 0 sets no limit
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, "Choose 0,0,-2,-2 s=0 f=1"},  // -1 as signed
    };
    for (const Case& c : cases) {
        DriverProbe filter;
        RecordingJunction junction;
        junction.SetMaxExtents(c.maxRows, c.maxCols, c.answer);
        // The result is not checked, as the case is decided by the rectangle offered in
        // ChooseSelection.
        filter.DoImport(8, &junction, path.c_str(), 0, 0);
        EXPECT_EQ(Choose(junction), c.choose);
    }
}

TEST(DoImport, ResultCodesAndHostCalls) {
    const std::string good = Workbook("codes.xls");
    const std::string dir = Scratch("folder");
    mkdir(dir.c_str(), 0755);
    const std::string noStreams = Scratch("nostreams.doc");
    tqtest::WriteFileBytes(noStreams, tqtest::BuildCompoundFile({{"WordDocument", std::string(700, 'w')}}));
    const std::string raw = Scratch("raw4.xls");
    tqtest::WriteFileBytes(raw, tqtest::Body().u16(0x0409).u16(6).u16(2).u16(0x10).u16(0).zeros(8).str());
    const std::string encrypted = EncryptedWorkbook();
    // No file is written under this name; the driver must refuse it before it calls the host.
    const std::string longPath = tqtest::ScratchDir() + "/" + std::string(300, 'x') + ".xls";

    struct Case {
        const char* what;
        int32_t fileType;
        std::string path;
        int sizeAnswer;
        int importResult;
        int32_t result;
        Strings order;
        HRESULT state;  // checked when not 1
    };
    // The three lists tell how far the driver came: no host call for a bad type or path, two calls
    // when the workbook cannot be opened or read, four when the size was asked for.
    const Strings none;
    const Strings refused = {"MaxExtents", "Choose"};
    const Strings full = {"MaxExtents", "Choose", "UsedExtents", "Size"};
    // A directory gets past the path check that stops a missing file, so it fails later, with -16
    // and after the selection. An encrypted workbook shares -19 with a failed cell pass; the error
    // state and the shorter call list tell them apart.
    const Case cases[] = {
        {"type 7", 7, good, 1, 1, -12, none, 1},
        {"type 20", 20, good, 1, 1, -12, none, 1},
        {"type -1", -1, good, 1, 1, -12, none, 1},
        {"missing path", 8, Scratch("missing.xls"), 1, 1, -11, none, 1},
        {"path of 300 bytes", 8, longPath, 1, 1, -11, none, 1},
        {"directory", 8, dir, 1, 1, -16, refused, 1},
        {"no workbook stream", 8, noStreams, 1, 1, -16, refused, 1},
        {"raw BIFF4 worksheet", 8, raw, 1, 1, -16, refused, 1},
        {"host refuses the size", 8, good, 0, 1, -17, full, 1},
        {"cell pass fails", 8, good, 1, 0, -19, full, 1},
        {"encrypted", 8, encrypted, 1, 1, -19, refused, STG_E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriverProbe filter;
        filter.importResult = c.importResult;
        RecordingJunction junction;
        junction.SetSizeResult(c.sizeAnswer);
        EXPECT_EQ(filter.DoImport(c.fileType, &junction, c.path.c_str(), 0, 0), c.result);
        EXPECT_EQ(junction.CallOrder(), c.order);
        // The pass runs once if all four host calls were made and the size was accepted. The -17
        // case has four calls but no pass, so it is named separately.
        EXPECT_EQ(filter.imports, c.result == -17 || c.order.size() < 4 ? 0 : 1);
        EXPECT_EQ(junction.Count(tqtest::JunctionEvent::kPut), 0u);
        if (c.state != 1) {
            EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, c.state);
        }
        // Holds for each way out, also for the cases that end before a storage is opened.
        EXPECT_EQ(filter.m_pStorage, nullptr);
    }
}

TEST(DoImport, ComUnavailable) {
    const std::string path = Workbook("com.xls");
    DriverProbe filter;
    // Keeps the real start-up result, which must be put back before the filter is destroyed.
    const HRESULT started = filter.m_hrCoInit;
    filter.m_hrCoInit = E_UNEXPECTED;  // as when CoInitialize failed in the constructor
    RecordingJunction junction;
    // Without COM the host is still asked for its limits and the selection; the import then ends
    // like one whose file cannot be opened.
    EXPECT_EQ(filter.DoImport(8, &junction, path.c_str(), 0, 0), -16);
    EXPECT_EQ(junction.CallOrder(), (Strings{"MaxExtents", "Choose"}));
    EXPECT_EQ(filter.ReadSheetNames(), 0);
    filter.m_hrCoInit = started;  // the destructor balances the real start-up
}

TEST(DoImport, BothStreamsReadFromWorkbook) {
    const std::string path = Workbook("both.xls", 8, true);
    DriverProbe filter;
    RecordingJunction junction;
    EXPECT_EQ(filter.DoImport(8, &junction, path.c_str(), 0, 0), 0);
    EXPECT_EQ(filter.biff8AtImport, 1);
    // The member form takes its path from m_szFileName, which still names the file after the
    // import although the storage is released.
    EXPECT_EQ(filter.IsExcelFileEx(), 0);
}

TEST(AccessExcelFile, StorageIsReusedOnlyForTheSamePath) {
    const std::string a = Workbook("a.xls", 8, false, "FromA");
    const std::string b = Workbook("b.xls", 5, false, "FromB");
    DriverProbe filter;
    ASSERT_EQ(filter.IsFilePswdProtected(a.c_str()), 0);  // opens a; the storage stays open
    // A borrowed pointer for comparison only. The filter owns the storage, so the test must not
    // release it, nor use it once another file is imported.
    IStorage* held = filter.m_pStorage;
    ASSERT_NE(held, nullptr);
    // Order matters here: the password test opens the storage, ReadSheetNames builds the sheet
    // directory from it, and SetFileStats needs that directory.
    ASSERT_EQ(filter.ReadSheetNames(), 1);
    EXPECT_EQ(filter.m_pStorage, held);  // same path: reused
    RECT extent;
    ASSERT_EQ(filter.SetFileStats(0, extent), 1);
    EXPECT_EQ(filter.m_pStorage, held);

    // An import of another file reads that file, never the storage left open.
    RecordingJunction junction;
    EXPECT_EQ(filter.DoImport(8, &junction, b.c_str(), 0, 0), 0);
    EXPECT_EQ(filter.firstSheetAtImport, "FromB");
    // b.xls is BIFF5 and a.xls BIFF8, so the 0 shows that the stream flags were set anew together
    // with the storage.
    EXPECT_EQ(filter.biff8AtImport, 0);
    EXPECT_EQ(filter.m_pStorage, nullptr);
}

TEST(AccessExcelFile, RefusesWhatItCannotOpen) {
    DriverProbe filter;
    const std::string longPath = tqtest::ScratchDir() + "/" + std::string(300, 'y') + ".xls";
    // A value other than zero, so that the 0 expected below proves that the call resets the state.
    TQ_ExcelFilter::s_hrLastErrorState = 0x1234;
    EXPECT_EQ(filter.IsFilePswdProtected(longPath.c_str()), 0);
    EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, 0);
    EXPECT_STREQ(filter.m_szFileName, "");  // nothing of the long path was taken

    const std::string missing = Scratch("absent.xls");
    // The answer 0 covers both an unprotected file and one that could not be opened. Here the
    // error state tells the difference, and the path is kept although the open failed.
    EXPECT_EQ(filter.IsFilePswdProtected(missing.c_str()), 0);
    EXPECT_TRUE(FAILED(TQ_ExcelFilter::s_hrLastErrorState));
    EXPECT_EQ(filter.m_szFileName, missing);

    const std::string noStreams = Scratch("nostreams2.doc");
    tqtest::WriteFileBytes(noStreams, tqtest::BuildCompoundFile({{"WordDocument", std::string(700, 'w')}}));
    EXPECT_EQ(filter.IsFilePswdProtected(noStreams.c_str()), 0);
    EXPECT_EQ(TQ_ExcelFilter::s_hrLastErrorState, 0);  // a missing stream stores nothing

    EXPECT_EQ(filter.IsFilePswdProtected(EncryptedWorkbook().c_str()), 1);
}

TEST(SetFileStats, SelectsAVisibleSheetAndGivesItsArea) {
    const std::string path = Workbook("stats.xls");
    DriverProbe filter;
    // Filled with values other than zero, to show that a refused call clears the rectangle instead
    // of leaving it as it was.
    RECT extent = {1, 2, 3, 4};
    EXPECT_EQ(filter.SetFileStats(0, extent), 0);  // no directory yet
    EXPECT_EQ(extent.right, 0);
    ASSERT_EQ(filter.IsFilePswdProtected(path.c_str()), 0);
    ASSERT_EQ(filter.ReadSheetNames(), 1);
    extent = {1, 2, 3, 4};
    EXPECT_EQ(filter.SetFileStats(-1, extent), 0);
    EXPECT_EQ(extent.left + extent.top + extent.right + extent.bottom, 0);
    // The workbook has two sheets, so index 2 is the first one past the end.
    EXPECT_EQ(filter.SetFileStats(2, extent), 0);
    // "Data" has 4 rows and 3 columns, so its last indexes are bottom 3 and right 2. Going back to
    // sheet 0 afterwards shows that the area follows the sheet picked last.
    ASSERT_EQ(filter.SetFileStats(1, extent), 1);
    EXPECT_EQ(filter.m_lCurSheet, 1);
    EXPECT_EQ(extent.right, 2);
    EXPECT_EQ(extent.bottom, 3);
    ASSERT_EQ(filter.SetFileStats(0, extent), 1);
    EXPECT_EQ(extent.right, 4);
    EXPECT_EQ(extent.bottom, 99);
}

TEST(SetupSheetNames, ListsWhatFits) {
    const std::string path = Workbook("names.xls");  // "Sheet1" and "Data"
    DriverProbe filter;
    ASSERT_EQ(filter.IsFilePswdProtected(path.c_str()), 0);
    ASSERT_EQ(filter.ReadSheetNames(), 1);
    struct Case {
        int32_t size;
        std::string expected;
    };
    // Each name takes its length plus a zero, and one more zero ends the list: 7 + 5 + 1 = 13
    // bytes. With 12 bytes "Data" is left out whole, not cut short, and 8 bytes are used. One byte
    // holds just the final zero. The lengths are given because the strings contain zeros.
    const Case cases[] = {
        {13, std::string("Sheet1\0Data\0\0", 13)},
        {12, std::string("Sheet1\0\0", 8)},
        {1, std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        std::string buffer(20, '#');
        filter.SetupSheetNames(&buffer[0], c.size);
        EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.size;
        // The bytes from the given size on must keep their filler, which catches a write past the
        // end of the host's buffer.
        EXPECT_EQ(buffer.substr(static_cast<size_t>(c.size)), std::string(20 - c.size, '#'));
    }
}

TEST(FilterObject, RegistryAndMemberTests) {
    // The range runs past both ends of the importable types 8 and 9, below zero too, so negative
    // numbers must be refused as well.
    for (int32_t type = -2; type <= 21; ++type) {
        const int importable = type == 8 || type == 9;
        EXPECT_EQ(TQ_ExcelFilter::FileTypeSupported(type, otImport), importable) << type;
        EXPECT_EQ(TQ_ExcelFilter::FileTypeSupported(type, otExport), 0) << type;
    }
    DriverProbe filter;
    RecordingJunction junction;
    EXPECT_EQ(filter.DoExport(8, &junction, "x.xls", nullptr, 0), -16);

    const std::string raw = Scratch("member_raw4.xls");
    tqtest::WriteFileBytes(raw, tqtest::Body().u16(0x0409).u16(6).u16(2).u16(0x10).u16(0).zeros(8).str());
    const std::string noStreams = Scratch("member_nostreams.doc");
    tqtest::WriteFileBytes(noStreams, tqtest::BuildCompoundFile({{"WordDocument", std::string(700, 'w')}}));
    struct Case {
        std::string path;
        short ex;
        int is;
    };
    // The raw file is recognised but not accepted by the member test, hence -16, while a compound
    // file without a workbook stream gives -12. IsExcelFile answers 0 to both.
    const Case cases[] = {{raw, -16, 0}, {noStreams, -12, 0}, {Workbook("member.xls", 5), 0, 1}};
    for (const Case& c : cases) {
        // One filter serves all the cases, so each answer must come from the path now in the
        // buffer and not from the file before.
        std::snprintf(filter.m_szFileName, sizeof filter.m_szFileName, "%s", c.path.c_str());
        EXPECT_EQ(filter.IsExcelFileEx(), c.ex) << c.path;
        EXPECT_EQ(filter.IsExcelFile(), c.is) << c.path;
    }
}

TEST(AccessExcelFile, RecordLayoutFollowsTheStreamsBOF) {
    // BIFF8 records in a stream named "BOOK", as some writers store them.
    tqtest::WorkbookBuilder book(8);
    book.AddSheet("Wide\xC3\xA9", SheetType::kWorksheet, 0, true).Dimensions(0, 2, 0, 2);
    const std::string path = Scratch("biff8_in_book.xls");
    // Names in a compound file are compared without regard to case, so "BOOK" is found as "Book".
    tqtest::WriteFileBytes(path, tqtest::BuildCompoundFile({{"BOOK", book.Stream()}}));
    DriverProbe filter;
    ASSERT_EQ(filter.IsFilePswdProtected(path.c_str()), 0);
    ASSERT_EQ(filter.ReadSheetNames(), 1);
    // The flags follow the records, not the stream's name. Taken as BIFF5, the BIFF8 records would
    // be read with the wrong layout, the sheet name among them.
    EXPECT_EQ(filter.m_bBiff8Stream, 1);
    EXPECT_EQ(filter.m_bBiff5Stream, 0);
    EXPECT_EQ(filter.SheetName(0), "Wide\xC3\xA9");
    RECT extent;
    ASSERT_EQ(filter.SetFileStats(0, extent), 1);
    EXPECT_EQ(extent.bottom, 1);
}

TEST(DoImport, RealCellPassDeliversTheSheet) {
    const std::string path = Workbook("real.xls", 5);
    // Uses Probe, not DriverProbe, so the real cell pass runs.
    Probe filter;
    RecordingJunction junction;
    junction.SetSheet(1);  // "Data", chosen by the host
    EXPECT_EQ(filter.DoImport(9, &junction, path.c_str(), 0, 0), 0);
    // "Data" holds a single number. The sum accepts it as a cell or as a label, but exactly once.
    EXPECT_EQ(junction.Texts(tqtest::JunctionEvent::kPut).size() + junction.Count(tqtest::JunctionEvent::kLabel), 1u);
    EXPECT_TRUE(junction.Violations().empty());
}
