// Where a dialog opens: centred over an area, kept inside the work area.
#include "toolkit/Centring.h"

#include <gtest/gtest.h>

namespace centring_test {
namespace {

struct CentreCase {
    const char* name;
    RECT window;
    RECT area;
    RECT work;
    POINT expected;
};

void PrintTo(const CentreCase& c, std::ostream* os)
{
    *os << c.name;
}


class Centring : public ::testing::TestWithParam<CentreCase> {};

TEST_P(Centring, PlacesTheWindow)
{
    const POINT p = CentredPosition(GetParam().window, GetParam().area, GetParam().work);
    EXPECT_EQ(p.x, GetParam().expected.x);
    EXPECT_EQ(p.y, GetParam().expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Centring,
    ::testing::Values(
        CentreCase{"OnTheWorkArea", {0, 0, 231, 101}, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {396, 333}},
        CentreCase{"WorkAreaBelowATaskbarAtTheTop", {0, 0, 200, 100}, {0, 40, 1000, 740}, {0, 40, 1000, 740}, {400, 340}},
        CentreCase{"OverAnOwner", {0, 0, 100, 50}, {200, 100, 400, 300}, {0, 0, 1024, 768}, {250, 175}},
        // The window's current place does not matter, only its size.
        CentreCase{"CurrentPlaceIgnored", {500, 500, 600, 550}, {200, 100, 400, 300}, {0, 0, 1024, 768}, {250, 175}},
        // An owner near the edge: the dialog stays on the work area.
        CentreCase{"KeptInsideRightAndBottom", {0, 0, 300, 200}, {900, 700, 1024, 768}, {0, 0, 1024, 768}, {724, 568}},
        CentreCase{"KeptInsideLeftAndTop", {0, 0, 300, 200}, {-50, -50, 50, 50}, {0, 0, 1024, 768}, {0, 0}},
        // Larger than the work area: its top-left corner stays visible.
        CentreCase{"LargerThanTheWorkArea", {0, 0, 1200, 900}, {0, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 0}}),
    [](const ::testing::TestParamInfo<CentreCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace centring_test
