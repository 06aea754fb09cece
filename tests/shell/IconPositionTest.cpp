// Where the minimised main window draws its icon: (client - icon + 1) / 2, signed, the division
// rounding toward zero.
#include "shell/IconPosition.h"

#include <gtest/gtest.h>

namespace icon_position_test {
namespace {

struct IconCase {
    const char* name;
    int clientWidth, clientHeight, iconWidth, iconHeight;
    LONG x, y;
};

void PrintTo(const IconCase& c, std::ostream* os)
{
    *os << c.name;
}


class IconPositionTable : public ::testing::TestWithParam<IconCase> {};

TEST_P(IconPositionTable, CentresTheIcon)
{
    const IconCase& c = GetParam();
    const POINT p = IconPosition(c.clientWidth, c.clientHeight, c.iconWidth, c.iconHeight);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IconPositionTable,
    ::testing::Values(IconCase{"Fits", 32, 32, 32, 32, 0, 0},
                      IconCase{"OddSpareRoundsUp", 35, 35, 32, 32, 2, 2},
                      // -31 / 2 is -15 toward zero, not -16 as a shift or floor would give.
                      IconCase{"EmptyClientRoundsTowardZero", 0, 0, 32, 32, -15, -15},
                      IconCase{"WidthAndHeightApart", 100, 40, 32, 16, 34, 12},
                      IconCase{"OnePixelShort", 31, 31, 32, 32, 0, 0},
                      IconCase{"TwoPixelsShort", 30, 30, 32, 32, 0, 0},
                      IconCase{"ThreePixelsShort", 29, 29, 32, 32, -1, -1}),
    [](const ::testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace icon_position_test
