// Every exported class can be instantiated from the umbrella header.
#include <gtest/gtest.h>

#include "tarquell/tarquell.h"

namespace {
// Creates a junction, a filter, a string and a string array from the one umbrella header, with the
// two cell calls overridden as constant stubs, and expects an export through that junction to
// return -16.
class NullJunction : public TQ_Junction {
public:
    NullJunction() : TQ_Junction(1) {}
    int PutCellValue(int32_t, int32_t, void*, CellDataType, CellFormatInfo*) override { return 1; }
    int GetCellValue(int32_t, int32_t, void**, CellDataType*, CellFormatInfo*) override { return 0; }
};
}  // namespace

TEST(Link, UmbrellaHeaderGivesAHostEverything) {
    NullJunction junction;
    TQ_ExcelFilter filter;
    TQ_CString text("x");
    TQ_CStringArray strings;
    EXPECT_EQ(filter.DoExport(8, &junction, "x.xls", nullptr, 0), -16);
}
