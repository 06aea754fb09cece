// The real TESSALY.exe: its window, keys, system commands, the About box, F1 and the caption
// of its message boxes, seen and driven from this process.
#include "tests/e2e/Driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace e2e {
namespace {

// The text is compared whole with the third control's, and its ampersand is the full-width
// character, so a plain & in the program's hint would fail the test.
const std::wstring kHint = L"フォルダをD＆Dするか、フォルダを開くボタンでフォルダを指定してください";
const std::wstring kAboutCaption = L"バージョン情報 TESSALY";

// Works out where a window centred on the area should be and compares exactly, to the pixel. The
// area may be the work area or another window's rectangle, so the centred position can fall partly
// outside the work area and has to be pulled back in.
void ExpectCentred(HWND window, const RECT& area)
{
    const RECT rect = WindowRect(window);
    const RECT work = WorkArea(window);
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    LONG x = area.left + ((area.right - area.left) - width) / 2;
    LONG y = area.top + ((area.bottom - area.top) - height) / 2;
    // With a work area from 0 to 1000, a window 300 wide centred on an area from 900 to 1000 gets
    // x = 900 + (100 - 300) / 2 = 800, which the right limit brings to 700. The left limit is
    // applied last, so a window wider than the work area is expected at its left edge.
    x = std::max(std::min(x, work.right - width), work.left);
    y = std::max(std::min(y, work.bottom - height), work.top);
    EXPECT_EQ(rect.left, x);
    EXPECT_EQ(rect.top, y);
}

// GoogleTest builds a new fixture object for each test, so the tests share no Program object and
// one may end its program without disturbing the next.
class E2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, which is why the bodies use
        // m_main without checking it.
        ASSERT_TRUE(m_program.Started()) << "could not start " << m_program.Path();
        m_main = m_program.MainWindow();
        ASSERT_NE(m_main, nullptr) << "no main window";
    }

    Program m_program;
    HWND m_main = nullptr;
};

TEST_F(E2e, MainWindowShowsItsCaptionAndThreeControlsCentredOnTheWorkArea)
{
    EXPECT_EQ(Text(m_main), L"TESSALY Ver 0.00");
    const std::vector<Control> controls = Controls(m_main);
    // Fatal, because the lines below index the vector. They also fix the order of the controls,
    // not just their presence.
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].className, L"Button");
    EXPECT_EQ(controls[0].id, IDOK);
    EXPECT_EQ(controls[0].text, L"開く");
    EXPECT_EQ(controls[1].className, L"Button");
    EXPECT_EQ(controls[1].id, IDCANCEL);
    EXPECT_EQ(controls[1].text, L"終了");
    EXPECT_EQ(controls[2].className, L"Static");
    // Only the low word is compared, so an id reported as -1 and one reported as 65535 both pass.
    EXPECT_EQ(static_cast<WORD>(controls[2].id), 0xFFFF);
    EXPECT_EQ(controls[2].text, kHint);

    const LONG style = ::GetWindowLongW(m_main, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    // This style is what lets files be dropped on the window, as the hint text invites the user to
    // do.
    EXPECT_TRUE(::GetWindowLongW(m_main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    ExpectCentred(m_main, WorkArea(m_main));
    EXPECT_TRUE(m_program.OtherDialogs().empty());
}

// The values index the name table in EndingName, so both lists must keep the same order.
enum class Ending { EscapeKey, ExitButton, CloseCommand, AltF4 };

class E2eEnding : public E2e, public ::testing::WithParamInterface<Ending> {};

TEST_P(E2eEnding, EndsTheProgram)
{
    switch (GetParam()) {
    case Ending::EscapeKey:
        PressKey(m_main, VK_ESCAPE);
        break;
    case Ending::ExitButton:
        ClickButton(::GetDlgItem(m_main, IDCANCEL));
        break;
    case Ending::CloseCommand:
        ::PostMessageW(m_main, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Ending::AltF4:
        PressKey(m_main, VK_F4, {VK_MENU});
        break;
    }
    // The wait comes first because keys and posted messages are handled later, in the other
    // process; the window is looked at only after that.
    EXPECT_TRUE(m_program.WaitForExit()) << "the program is still running";
    EXPECT_FALSE(::IsWindow(m_main));
}

std::string EndingName(const ::testing::TestParamInfo<Ending>& info)
{
    static const char* const names[] = {"EscapeKey", "ExitButton", "CloseCommand", "AltF4"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, E2eEnding,
                         ::testing::Values(Ending::EscapeKey, Ending::ExitButton, Ending::CloseCommand, Ending::AltF4),
                         EndingName);

TEST_F(E2e, EnterOnOpenLeavesTheWindowOpen)
{
    // Open shows the folder browser; the window stays, disabled under it.
    PressKey(m_main, VK_RETURN);
    HWND browser = m_program.WaitForDialog();
    ASSERT_NE(browser, nullptr) << "no folder browser";
    EXPECT_EQ(::GetWindow(browser, GW_OWNER), m_main);
    ::PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
    // Both conditions are tested in one wait, so it does not matter which comes true first as the
    // browser closes.
    EXPECT_TRUE(WaitFor([&] { return m_program.OtherDialogs().empty() && ::IsWindowEnabled(m_main); }));
    EXPECT_TRUE(m_program.Running());
    EXPECT_TRUE(::IsWindowVisible(m_main));
}

struct AboutCase {
    const char* name;
    WPARAM command;
    bool closeWithEscape;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of AboutCase; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const AboutCase& c, std::ostream* os)
{
    *os << c.name;
}

class E2eAbout : public E2e, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(E2eAbout, SystemCommandOpensTheAboutBoxOverTheDisabledMainWindow)
{
    ::PostMessageW(m_main, WM_SYSCOMMAND, GetParam().command, 0);
    HWND about = m_program.WaitForDialog();
    ASSERT_NE(about, nullptr) << "no About box";
    EXPECT_EQ(Text(about), kAboutCaption);
    EXPECT_EQ(::GetWindow(about, GW_OWNER), m_main);
    EXPECT_FALSE(::IsWindowEnabled(m_main));
    // The area here is the main window, not the work area, so the box must sit over its owner.
    ExpectCentred(about, WindowRect(m_main));

    const std::vector<Control> controls = Controls(about);
    ASSERT_EQ(controls.size(), 4u);
    // The mask drops the other style bits, leaving only the kind of static control.
    EXPECT_EQ(controls[0].style & SS_TYPEMASK, SS_ICON);
    // A non-zero answer is the icon's handle, so this tells a control that has its icon from an
    // empty one.
    EXPECT_NE(::SendMessageW(controls[0].hwnd, STM_GETICON, 0, 0), 0);
    EXPECT_EQ(controls[1].text, L"TESSALY Version 1.0");
    EXPECT_EQ(controls[3].id, IDOK);
    EXPECT_EQ(controls[3].text, L"OK");

    if (GetParam().closeWithEscape) {
        PressKey(about, VK_ESCAPE);
    } else {
        ClickButton(controls[3].hwnd);
    }
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(about); })) << "the About box stays open";
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(m_main) != FALSE; }));
    EXPECT_TRUE(m_program.Running());
    EXPECT_EQ(Text(m_main), L"TESSALY Ver 0.00");
}

// 0x0010 and 0x001F differ only in the low four bits, which Windows keeps for its own use in
// WM_SYSCOMMAND: masked with 0xFFF0, both give 0x0010. Each value is closed once by the OK button
// and once by Escape.
INSTANTIATE_TEST_SUITE_P(Table, E2eAbout,
                         ::testing::Values(AboutCase{"Command10ClosedWithOk", 0x0010, false},
                                           AboutCase{"Command10ClosedWithEscape", 0x0010, true},
                                           AboutCase{"Command1FClosedWithOk", 0x001F, false},
                                           AboutCase{"Command1FClosedWithEscape", 0x001F, true}),
                         [](const ::testing::TestParamInfo<AboutCase>& info) { return std::string(info.param.name); });

TEST_F(E2e, OtherSystemCommandsOpenNoAboutBox)
{
    // Sent, not posted: had it opened a modal loop, this call would not come back in time.
    DWORD_PTR result = 0;
    // Zero means failure or no answer within 5000 ms. A non-zero result means the command has been
    // handled, so the next line can look for dialogs without waiting. 0x0020 stays 0x0020 under
    // the 0xFFF0 mask, so it is a different command from the About item's.
    EXPECT_NE(::SendMessageTimeoutW(m_main, WM_SYSCOMMAND, 0x0020, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
    EXPECT_TRUE(m_program.OtherDialogs().empty());
}

TEST_F(E2e, SystemMenusLastItemIsTheAboutItem)
{
    // The menu of another process cannot be read: Alt+Space opens it, Up from the top wraps to
    // its last item, Enter chooses it.
    PressKey(m_main, VK_SPACE, {VK_MENU});
    // The menu is a window of the system's menu class while it is open.
    EXPECT_TRUE(WaitFor([&] {
        // The search covers the windows of every process, so the menu found counts only if it
        // belongs to the program under test. With no menu, process stays 0 and the test stops at
        // the null check.
        HWND menu = ::FindWindowW(L"#32768", nullptr);
        DWORD process = 0;
        if (menu != nullptr) ::GetWindowThreadProcessId(menu, &process);
        return menu != nullptr && ::IsWindowVisible(menu) && process == m_program.ProcessId();
    })) << "Alt+Space opened no menu";
    PressKey(m_main, VK_UP);
    PressKey(m_main, VK_RETURN);
    HWND about = m_program.WaitForDialog();
    ASSERT_NE(about, nullptr) << "the last item opened nothing";
    EXPECT_EQ(Text(about), kAboutCaption);
    ::PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(about); }));
}

TEST_F(E2e, F1AsksTheHelpEngineForEachDialogsTopicInTheHelpFileBesideTheProgram)
{
    // Created before the first F1, so that the request is there to be counted; requests add up
    // over the test, the main window's at index 0 and the About box's at index 1.
    HelpEngine engine(TRUE);
    const std::string helpFile = m_program.Folder() + "\\TESSALY.HLP";

    PressKey(m_main, VK_F1);
    ASSERT_TRUE(WaitFor([&] { return engine.Requests().size() == 1; })) << "F1 asked the engine nothing";
    EXPECT_EQ(engine.Requests()[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(engine.Requests()[0].data, 0x20066u);
    EXPECT_EQ(engine.Requests()[0].file, helpFile);

    // With Shift, Ctrl or Alt held F1 does nothing: the plain F1 after them is the next request.
    PressKey(m_main, VK_F1, {VK_SHIFT});
    PressKey(m_main, VK_F1, {VK_CONTROL});
    PressKey(m_main, VK_F1, {VK_MENU});
    ::PostMessageW(m_main, WM_SYSCOMMAND, 0x0010, 0);
    HWND about = m_program.WaitForDialog();
    ASSERT_NE(about, nullptr);
    PressKey(about, VK_F1);
    // Waits for two or more, so that a surplus request ends the wait too; the exact count is
    // checked further down. One request from the main window and one from the About box make 2,
    // and a modified F1 that got through would make it 3.
    ASSERT_TRUE(WaitFor([&] { return engine.Requests().size() >= 2; }));
    // The program asks the engine with a sent message: once the About box's thread is back for
    // its next message, every request of that F1 has arrived.
    EXPECT_TRUE(RoundTrip(about));
    const auto requests = engine.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].data, 0x20064u);
    EXPECT_EQ(requests[1].file, helpFile);
    ::PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(about); }));
    EXPECT_TRUE(m_program.OtherDialogs().empty());
}

// The caption expected is the file name without its last extension only: my.tool.exe gives
// my.tool.
struct NameCase {
    const char* name;
    std::string fileName;  // code page 932
    std::wstring caption;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

// Not derived from E2e, whose program is started under its default name; here the name comes from
// the parameter, so the test starts the program and checks the window itself.
class E2eProgramName : public ::testing::TestWithParam<NameCase> {};

// A message box carries the program file's name without extension: F1 with no help engine to
// start gives the toolkit's message.
TEST_P(E2eProgramName, IsTheCaptionOfItsMessageBoxes)
{
    HelpEngine engine(FALSE);
    Program program(GetParam().fileName);
    ASSERT_TRUE(program.Started());
    HWND main = program.MainWindow();
    ASSERT_NE(main, nullptr);
    PressKey(main, VK_F1);
    HWND box = program.WaitForDialog();
    ASSERT_NE(box, nullptr) << "no message box";
    // Read once it has been painted: the icon is compared on the screen.
    MessageBoxView view;
    // Each try reads the box afresh into view, and the result of the wait is ignored on purpose:
    // after 5 seconds the last reading is kept, and the checks below report whatever is wrong with
    // it.
    WaitFor([&] { return (view = ReadMessageBox(box)).hasExclamationIcon; }, 5s);
    EXPECT_EQ(view.caption, GetParam().caption);
    EXPECT_EQ(view.text, L"Failed to launch help.");
    EXPECT_EQ(view.owner, main);
    EXPECT_TRUE(view.hasExclamationIcon);
    // Comparing the whole list also proves that there is no second button.
    EXPECT_EQ(view.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_FALSE(::IsWindowEnabled(main));
    CloseMessageBox(box);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(box) && ::IsWindowEnabled(main); }));
    EXPECT_TRUE(program.Running());
}

// In the Japanese name a search for the last backslash byte by byte would stop inside the final
// character and leave just .exe, so this case passes only if double-byte characters are respected.
INSTANTIATE_TEST_SUITE_P(
    Table, E2eProgramName,
    ::testing::Values(NameCase{"Shipped", "TESSALY.exe", L"TESSALY"},
                      NameCase{"TwoDots", "my.tool.exe", L"my.tool"},
                      // テスト表: 表 (95 5C) ends in the code of a backslash.
                      NameCase{"Japanese", "\x83\x65\x83\x58\x83\x67\x95\x5c.exe", L"テスト表"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
