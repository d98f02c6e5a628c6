/*
 * Checks the state a TQ_Junction carries: the transfer buffer and its size, the state number, the
 * worksheet extents and a formatting width shared by the whole process, then two static rectangle
 * tests. The copy test writes text into one object's buffer and looks for it in the other's, so it
 * relies on the buffer that construction sets up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "compat/win_services.h"
#include "tarquell/TQ_Junction.h"

namespace {

// Gives the two cell methods fixed answers, so what the tests observe is the base class: a put
// reports 1 and stores nothing, a get reports 0 and leaves its outputs untouched.
class PlainJunction : public TQ_Junction {
public:
    explicit PlainJunction(int nonInteractive = 1) : TQ_Junction(nonInteractive) {}
    int PutCellValue(int32_t, int32_t, void*, CellDataType, CellFormatInfo*) override { return 1; }
    int GetCellValue(int32_t, int32_t, void**, CellDataType*, CellFormatInfo*) override { return 0; }
};

}  // namespace

TEST(Junction, NewJunctionDefaults) {
    PlainJunction j(1);
    EXPECT_EQ(j.TransferBufferSize(), 4096);
    ASSERT_NE(j.TransferBuffer(), nullptr);
    EXPECT_EQ(j.GetState(), 0);
    EXPECT_EQ(j.RunInteractive(), 0);
    EXPECT_EQ(PlainJunction(0).RunInteractive(), 1);
    uint32_t rows = 0, cols = 0;
    EXPECT_EQ(j.MaxWorkSheetExtents(rows, cols), 1);
    EXPECT_EQ(rows, 0xFFFFFFFFu);
    EXPECT_EQ(cols, 0xFFFFFFFFu);
    EXPECT_EQ(j.SetWorksheetSize(100, 20), 1);
    j.MaxWorkSheetExtents(rows, cols);
    EXPECT_EQ(rows, 100u);
    EXPECT_EQ(cols, 20u);
    int32_t used = 9, usedCols = 9;
    EXPECT_EQ(j.WorkSheetExtents(used, usedCols), 1);
    EXPECT_EQ(used | usedCols, 0);
    RECT r{1, 2, 3, 4};
    j.SelectionRect(&r);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    POINT p{5, 6};
    j.CurrentCellPos(&p);
    EXPECT_EQ(p.x | p.y, 0);
    EXPECT_EQ(j.PrefsFilePath(), nullptr);
    EXPECT_EQ(j.PutLabel(0, "x", 1), 0);
}

TEST(Junction, SetStateReturnsThePreviousValue) {
    PlainJunction j;
    j.SetState(5);
    EXPECT_EQ(j.SetState(7), 5);
    EXPECT_EQ(j.GetState(), 7);
}

TEST(Junction, IsDateType) {
    PlainJunction j;
    for (int t = 0; t <= 25; ++t) {
        // Value 5 sits between the date types but is not one, so a plain range check from 4 to 17
        // would fail here.
        const bool date = t == 4 || (t >= 6 && t <= 17);
        EXPECT_EQ(j.IsDateType(static_cast<CellDataType>(t)), date ? 1 : 0) << t;
    }
}

TEST(Junction, ExportBufferReplacementAndFailure) {
    PlainJunction j;
    EXPECT_EQ(j.SetExportBuffer(16), 1);
    EXPECT_EQ(j.TransferBufferSize(), 16);
    // A refused size also drops the buffer in use: the 16 bytes set above are gone after 0, and -1
    // then starts with no buffer at all.
    for (int32_t bad : {0, -1}) {
        EXPECT_EQ(j.SetExportBuffer(bad), 0) << bad;
        EXPECT_EQ(j.TransferBuffer(), nullptr);
        EXPECT_EQ(j.TransferBufferSize(), 0);
    }
    EXPECT_EQ(j.SetExportBuffer(8), 1);
    ASSERT_NE(j.TransferBuffer(), nullptr);
}

TEST(Junction, CopiesOwnTheirTransferBuffer) {
    PlainJunction a;
    a.SetState(3);
    a.SetWorksheetSize(10, 11);
    std::strcpy(static_cast<char*>(a.TransferBuffer()), "cell");
    PlainJunction b(a);
    ASSERT_NE(b.TransferBuffer(), a.TransferBuffer());
    EXPECT_STREQ(static_cast<const char*>(b.TransferBuffer()), "cell");
    EXPECT_EQ(b.GetState(), 3);
    uint32_t rows = 0, cols = 0;
    b.MaxWorkSheetExtents(rows, cols);
    EXPECT_EQ(rows, 10u);
    PlainJunction c;
    // Leaves c with a null buffer, so the copy below has nothing to duplicate and the later
    // assignment from a must allocate its 4096 bytes afresh.
    c.SetExportBuffer(0);
    PlainJunction noBuffer(c);
    EXPECT_EQ(noBuffer.TransferBuffer(), nullptr);
    EXPECT_EQ(noBuffer.TransferBufferSize(), 0);
    c = a;
    ASSERT_NE(c.TransferBuffer(), a.TransferBuffer());
    EXPECT_EQ(c.TransferBufferSize(), 4096);
    EXPECT_STREQ(static_cast<const char*>(c.TransferBuffer()), "cell");
    PlainJunction& alias = c;
    c = alias;
    EXPECT_STREQ(static_cast<const char*>(c.TransferBuffer()), "cell");
}

TEST(Junction, NumericFormattingWidthIsProcessWide) {
    // Restored at the end, or tests that run later in this process would see 24.
    const int32_t saved = TQ_Junction::NumericFormattingWidth();
    TQ_Junction::SetNumericFormattingWidth(24);
    EXPECT_EQ(TQ_Junction::NumericFormattingWidth(), 24);
    TQ_Junction::SetNumericFormattingWidth(saved);
}

TEST(JunctionRect, Normalized) {
    RECT empty{9, 9, 9, 9};
    SetRectEmpty(&empty);
    struct Case {
        RECT r;
        bool expected;
    };
    // Equal edges count as normalized, so 2,3,2,3 passes; a negative left or top fails even when
    // the edges are in order.
    const Case cases[] = {
        {empty, true},
        {{3, 0, 2, 0}, false},   // left beyond right
        {{0, -1, 0, 5}, false},  // negative top
        {{-1, 0, 0, 0}, false},
        {{0, 5, 0, 4}, false},
        {{2, 3, 2, 3}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQ_Junction::IsRectNormalized(c.r), c.expected) << c.r.left << "," << c.r.top;
}

TEST(JunctionRect, Subset) {
    const RECT outer{1, 1, 10, 20};
    struct Case {
        RECT inner;
        bool expected;
    };
    // The last case has all four edges within outer and is refused because its left, 5, lies
    // beyond its right, 4.
    const Case cases[] = {
        {outer, true},
        {{2, 2, 9, 19}, true},
        {{2, 2, 11, 19}, false},  // one column too far right
        {{0, 2, 9, 19}, false},
        {{2, 2, 9, 21}, false},
        {{2, 0, 9, 19}, false},
        {{5, 5, 4, 6}, false},  // not normalized, corners inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQ_Junction::IsRectASubset(outer, c.inner), c.expected) << c.inner.left << "," << c.inner.right;
    EXPECT_FALSE(TQ_Junction::IsRectASubset(RECT{5, 5, 4, 6}, RECT{5, 5, 5, 5}));
}
