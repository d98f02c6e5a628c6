// The one-record cell calls a derived filter makes (ProcessXLCell,
// ProcessXLArray): each record reaches the host as the record loops deliver
// it, under the tables and the rectangle the filter holds at the call, also
// when they change between calls.
#include <gtest/gtest.h>

#include <string>

#include "support/cell_import_fixture.h"

namespace tqtest {
namespace {

constexpr unsigned short kXf = 0x00E0;
constexpr unsigned short kNumber = 0x0203;

struct OneRecordHost {
    CellProbe probe;
    RecordingJunction junction;
    OneRecordHost() {
        probe.m_pJunction = &junction;
        probe.m_bBiff8Stream = 1;
        probe.m_bFirstRowNames = 0;
        probe.m_lSheetCols = 256;
        probe.m_rcSelection = {0, 0, 255, 65535};
        AddXF(0);  // General
    }
    void AddXF(uint16_t formatIndex) {
        const std::string xf = Body().u16(0).u16(formatIndex).u16(0x0001).zeros(14);
        ASSERT_EQ(probe.ProcessFormatRecord(kXf, xf.data(), static_cast<unsigned short>(xf.size())), 1);
    }
    int32_t Number(uint16_t row, uint16_t col, uint16_t xf, double value, int32_t& count) {
        std::string body = Body().u16(row).u16(col).u16(xf).f64(value);
        return probe.ProcessXLCell(kNumber, body.data(), static_cast<unsigned short>(body.size()), count);
    }
};

TEST(OneRecordCalls, FollowTheTablesAndTheRectangleOfEachCall) {
    OneRecordHost host;
    int32_t count = 0;
    ASSERT_EQ(host.Number(0, 0, 0, 2.5, count), 1);
    // An XF added between calls types the next cell by its format (14: a date).
    host.AddXF(14);
    const CellDataType date = host.probe.SetCellTypeFromFormat(1, nullptr);
    ASSERT_NE(date, cdtNumber);
    ASSERT_EQ(host.Number(1, 0, 1, 45000.0, count), 1);
    // A rectangle narrowed between calls leaves a cell outside it undelivered.
    host.probe.m_rcSelection = {1, 0, 255, 65535};
    ASSERT_EQ(host.Number(2, 0, 0, 7.0, count), 1);
    ASSERT_EQ(count, 2);

    const auto puts = host.junction.Puts();
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].type, cdtNumber);
    EXPECT_DOUBLE_EQ(puts[0].number, 2.5);
    EXPECT_EQ(puts[1].type, date);
    EXPECT_DOUBLE_EQ(puts[1].number, 44999.0);  // a 1900 day count past the missing 29 February
}

TEST(OneRecordCalls, ArrayDeliversEveryEntry) {
    OneRecordHost host;
    // MULRK at row 3 from column 1: RK integers 4 and 5 (value << 2 | 2).
    std::string body = Body().u16(3).u16(1).u16(0).u32((4u << 2) | 2).u16(0).u32((5u << 2) | 2).u16(2);
    int32_t count = 0;
    ASSERT_EQ(host.probe.ProcessXLArray(2, body.data(), count), 1);
    EXPECT_EQ(count, 2);
    const auto puts = host.junction.Puts();
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].row, 3);
    EXPECT_EQ(puts[0].col, 1);
    EXPECT_DOUBLE_EQ(puts[0].number, 4.0);
    EXPECT_EQ(puts[1].col, 2);
    EXPECT_DOUBLE_EQ(puts[1].number, 5.0);
}

}  // namespace
}  // namespace tqtest
