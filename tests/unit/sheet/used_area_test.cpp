// The used area a host is offered: the sheet's DIMENSIONS widened to every
// value cell, as a plain host takes it (DoImport with the rectangle the
// library offers), as SetFileStats and CountCellsToImport give it, and alike
// whether the large sheet's walk runs on one thread or several.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "support/cell_import_fixture.h"
#include "support/biff_writer.h"
#include "support/recording_junction.h"

namespace {

using namespace tqtest;

class Filter : public TQ_ExcelFilter {
public:
    using TQ_ExcelFilter::m_rcSelection;
};

std::set<std::pair<int32_t, int32_t>> PutPlaces(const RecordingJunction& junction) {
    std::set<std::pair<int32_t, int32_t>> places;
    for (const JunctionEvent& e : junction.Events())
        if (e.kind == JunctionEvent::kPut) places.insert({e.row, e.col});
    return places;
}

TEST(UsedArea, PlainHostGetsTheCellsBeyondDimensions) {
    for (const int biff : {5, 8}) {
        SCOPED_TRACE("BIFF" + std::to_string(biff));
        WorkbookBuilder book(biff);
        book.AddSheet("S")
            .Dimensions(0, 2, 0, 2)
            .Number(0, 0, 1)
            .Number(1, 1, 2)
            .Number(4, 0, 3)               // a row below
            .Bool(0, 5, true)              // a column right
            .MulRkValues(3, 2, {1, 2, 3})  // a MULRK out to column E
            .Label(6, 7, "last");
        const std::string path = WriteScratch(book);

        RecordingJunction junction;
        junction.SetFirstRowNames(0);
        TQ_ExcelFilter filter;
        ASSERT_EQ(filter.DoImport(8, &junction, path.c_str(), 0, 0), 0);
        const std::set<std::pair<int32_t, int32_t>> expected = {{0, 0}, {1, 1}, {4, 0}, {0, 5},
                                                                {3, 2}, {3, 3}, {3, 4}, {6, 7}};
        EXPECT_EQ(PutPlaces(junction), expected);
        const std::vector<std::string> chosen = junction.Texts(JunctionEvent::kChoose);
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0], "Choose 0,0,7,6 s=0 f=1");

        Filter stats;
        RECT extent;
        ASSERT_EQ(stats.IsFilePswdProtected(path.c_str()), 0);
        ASSERT_EQ(stats.ReadSheetNames(), 1);
        ASSERT_EQ(stats.SetFileStats(0, extent), 1);
        EXPECT_EQ(extent.right, 7);
        EXPECT_EQ(extent.bottom, 6);
        EXPECT_EQ(stats.CountCellsToImport(), 8 * 7);
    }
}

// A sheet of more than a MiB of records, so that its walk may run on
// threads, with DIMENSIONS far too small and the cells that widen it spread
// over the sheet: near the start, in the middle, at the very end, and inside
// text whose bytes look like records (the threads' record-start guesses).
std::string LargeSheet(bool chartInside) {
    WorkbookBuilder book(8);
    book.SstText({"a", "b"});
    SheetBuilder& sheet = book.AddSheet("Big").Dimensions(0, 10, 0, 2);
    std::string lookalike;
    for (int i = 0; i < 12; ++i) lookalike += Body().u16(0x0203).u16(14).u16(65000 + i).u16(250).u16(15).f64(i).str();
    for (uint16_t r = 0; r < 64000; ++r) {
        sheet.Number(r, 0, r);
        if (r == 17) sheet.Number(r, 40, 1);
        if (r % 5000 == 7) sheet.Label(r, 1, lookalike);
        if (r == 30001) sheet.MulRkValues(r, 100, {1, 2, 3});
        if (chartInside && r == 45000) sheet.EmbeddedChart({{0x0203, Body().u16(64000).u16(200).u16(15).f64(1)}});
    }
    sheet.LabelSst(65000, 3, 1);
    book.AddSheet("After").Number(65100, 220, 1);
    return WriteScratch(book);
}

TEST(UsedAreaOnThreads, LargeSheetGivesTheOneThreadArea) {
    for (const bool chart : {false, true}) {
        SCOPED_TRACE(chart ? "with an embedded chart" : "cells only");
        const std::string path = LargeSheet(chart);
        for (const int threads : {1, 2, 4, 7}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            TQ_ExcelFilter::SetImportThreads(threads);
            Filter filter;
            RECT extent;
            ASSERT_EQ(filter.IsFilePswdProtected(path.c_str()), 0);
            ASSERT_EQ(filter.ReadSheetNames(), 1);
            ASSERT_EQ(filter.SetFileStats(0, extent), 1);
            EXPECT_EQ(extent.left, 0);
            EXPECT_EQ(extent.top, 0);
            EXPECT_EQ(extent.right, 102);
            EXPECT_EQ(extent.bottom, 65000);
        }
        TQ_ExcelFilter::SetImportThreads(0);
    }
}

}  // namespace
