/*
 * Checks that SetRectEmpty zeroes a rectangle and that it and lstrlenA return 0 for a null
 * pointer.
 */
#include <gtest/gtest.h>

#include "compat/win_services.h"
#include "tarquell/tarquell.h"

TEST(Rect, SetRectEmptyClearsAllSidesAndRefusesNull) {
    RECT r{1, 2, 3, 4};
    EXPECT_EQ(SetRectEmpty(&r), 1);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    EXPECT_EQ(SetRectEmpty(nullptr), 0);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
}
