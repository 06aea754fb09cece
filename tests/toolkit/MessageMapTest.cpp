// Message-map dispatch without windows: the most derived map first, then each base in turn,
// commands by id and notification code, commands no window binds on to the application, and
// the rest left to the default processing.
#include "tests/toolkit/TestApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace message_map_test {
namespace {

constexpr UINT kBaseCommand = 100;
constexpr UINT kBaseClick = 101;
constexpr UINT kDerivedCommand = 102;
constexpr UINT kRangeFirst = 200;
constexpr UINT WM_BASE_ONLY = WM_APP + 1;
constexpr UINT WM_DERIVED_ONLY = WM_APP + 2;

class CBaseProbe : public CDialog {
public:
    CBaseProbe() : CDialog(static_cast<UINT>(0)) {}
    std::vector<std::string> log;

    void OnPaint() { log.push_back("base paint"); }
    void OnBaseCommand() { log.push_back("base command"); }
    void OnBaseClick() { log.push_back("base click"); }
    LRESULT OnBaseOnly(WPARAM wParam, LPARAM lParam)
    {
        log.push_back("base only " + std::to_string(wParam) + "," + std::to_string(lParam));
        return 41;
    }
    void OnSysCommand(UINT nID, LPARAM lParam) { log.push_back("base syscommand " + std::to_string(nID) + "," + std::to_string(lParam)); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseProbe, CDialog)
    ON_WM_PAINT()                                           // void OnPaint()
    ON_WM_SYSCOMMAND()                                      // void OnSysCommand(UINT, LPARAM)
    ON_COMMAND(kBaseCommand, &CBaseProbe::OnBaseCommand)    // void OnBaseCommand()
    ON_BN_CLICKED(kBaseClick, &CBaseProbe::OnBaseClick)     // void OnBaseClick()
    ON_MESSAGE(WM_BASE_ONLY, &CBaseProbe::OnBaseOnly)       // LRESULT OnBaseOnly(WPARAM, LPARAM)
END_MESSAGE_MAP()

class CDerivedProbe : public CBaseProbe {
public:
    void OnPaint() { log.push_back("derived paint"); }
    void OnDerivedCommand() { log.push_back("derived command"); }
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(static_cast<UINT_PTR>(0x1234)); }
    LRESULT OnDerivedOnly(WPARAM, LPARAM) { log.push_back("derived only"); return 7; }
    void OnDropFiles(HDROP drop) { log.push_back("drop " + std::to_string(reinterpret_cast<UINT_PTR>(drop))); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedProbe, CBaseProbe)
    ON_WM_PAINT()                                                  // void OnPaint()
    ON_WM_QUERYDRAGICON()                                          // HCURSOR OnQueryDragIcon()
    ON_WM_DROPFILES()                                              // void OnDropFiles(HDROP)
    ON_COMMAND(kDerivedCommand, &CDerivedProbe::OnDerivedCommand)  // void OnDerivedCommand()
    ON_MESSAGE(WM_DERIVED_ONLY, &CDerivedProbe::OnDerivedOnly)     // LRESULT OnDerivedOnly(WPARAM, LPARAM)
END_MESSAGE_MAP()

struct DispatchCase {
    const char* name;
    bool derived;  // sent to a CDerivedProbe, else to a CBaseProbe
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool handled;
    LRESULT result;
    std::vector<std::string> log;
    std::vector<UINT> appCommands;
};

std::ostream& operator<<(std::ostream& os, const DispatchCase& c)
{
    return os << c.name;
}

class MessageMapDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(MessageMapDispatch, RunsTheFirstBoundHandlerAlongTheChain)
{
    const DispatchCase& c = GetParam();
    TestApp().appCommands.clear();
    CBaseProbe base;
    CDerivedProbe derived;
    CBaseProbe& target = c.derived ? derived : base;

    LRESULT result = -999;
    const BOOL handled = target.OnWndMsg(c.message, c.wParam, c.lParam, &result);

    EXPECT_EQ(handled != FALSE, c.handled);
    if (c.handled) {
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(target.log, c.log);
    EXPECT_EQ(TestApp().appCommands, c.appCommands);
}

const UINT_PTR kDrop = 0x5678;

INSTANTIATE_TEST_SUITE_P(
    Table, MessageMapDispatch,
    ::testing::Values(
        // 1. The derived class's own entry wins over the base's entry for the same message.
        DispatchCase{"DerivedPaintShadowsBase", true, WM_PAINT, 0, 0, true, 0, {"derived paint"}, {}},
        DispatchCase{"BasePaintOnBase", false, WM_PAINT, 0, 0, true, 0, {"base paint"}, {}},
        // 2. A message the derived map does not bind falls through to the base's map.
        DispatchCase{"FallsThroughToBase", true, WM_BASE_ONLY, 3, 4, true, 41, {"base only 3,4"}, {}},
        DispatchCase{"SysCommandCracked", true, WM_SYSCOMMAND, 0xF060, 9, true, 0, {"base syscommand 61536,9"}, {}},
        // 3. A base never sees a derived class's entries.
        DispatchCase{"BaseKnowsNoDerivedEntry", false, WM_DERIVED_ONLY, 0, 0, false, 0, {}, {}},
        DispatchCase{"DerivedOwnMessage", true, WM_DERIVED_ONLY, 0, 0, true, 7, {"derived only"}, {}},
        // 4. Results and parameters keep their types through the thunks.
        DispatchCase{"QueryDragIconResult", true, WM_QUERYDRAGICON, 0, 0, true, 0x1234, {}, {}},
        DispatchCase{"DropHandle", true, WM_DROPFILES, kDrop, 0, true, 0, {"drop 22136"}, {}},
        // 5. Commands: by id, in the derived map and through to the base's.
        DispatchCase{"CommandInDerived", true, WM_COMMAND, kDerivedCommand, 0, true, 0, {"derived command"}, {}},
        DispatchCase{"CommandInBase", true, WM_COMMAND, kBaseCommand, 0, true, 0, {"base command"}, {}},
        DispatchCase{"AcceleratorIsTheSameCommand", true, WM_COMMAND, MAKEWPARAM(kBaseCommand, 1), 0, true, 0,
                     {"base command"}, {}},
        DispatchCase{"ButtonClick", true, WM_COMMAND, MAKEWPARAM(kBaseClick, BN_CLICKED), 0, true, 0,
                     {"base click"}, {}},
        // 6. Another notification of the same control is not a click: nobody binds it.
        DispatchCase{"OtherNotificationUnbound", true, WM_COMMAND, MAKEWPARAM(kBaseClick, BN_SETFOCUS), 0, false, 0,
                     {}, {}},
        DispatchCase{"UnknownIdUnbound", true, WM_COMMAND, kRangeFirst, 0, false, 0, {}, {}},
        // 7. A command no window binds goes on to the application's map.
        DispatchCase{"CommandReachesApplication", true, WM_COMMAND, kAppCommand, 0, true, 0, {}, {kAppCommand}},
        // 8. Unbound messages are left to the default processing.
        DispatchCase{"UnboundMessage", true, WM_SIZE, 0, 0, false, 0, {}, {}},
        DispatchCase{"UnboundOnBase", false, WM_QUERYDRAGICON, 0, 0, false, 0, {}, {}}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

TEST(MessageMap, DefaultOutsideAWindowDoesNothing)
{
    // A handler run without a window (as the tests do) may still call Default.
    struct CDefaultProbe : CDialog {
        CDefaultProbe() : CDialog(static_cast<UINT>(0)) {}
        LRESULT Run() { return Default(); }
    } probe;
    EXPECT_EQ(probe.Run(), 0);
}

}  // namespace
}  // namespace message_map_test
