// F1: picked out of the modal loops, issued to the main window as ID_HELP, offered by the
// application to the focus window and its owners; the first dialog opens its help topic.
#include "tests/support/ToolkitRecorders.h"
#include "tests/toolkit/ProbeDialog.h"
#include "tests/toolkit/TestApp.h"
#include "toolkit/ModulePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace help_test {
namespace {

// Both recorders are in place for the whole of each test, so no real help engine or message box
// appears. The tests point m_pMainWnd at a dialog on their own stack, so TearDown clears it before
// the next test can follow a dangling pointer.
class Help : public ::testing::Test {
protected:
    void TearDown() override { TestApp().m_pMainWnd = nullptr; }

    // Presses F1 (as a posted key) in the focus window of d with the given keys held; they are
    // let go again once the F1 has been handled.
    static void PressF1(CProbeDialog& d, std::initializer_list<int> held = {})
    {
        BYTE keys[256] = {};
        // The high bit of a key's byte marks it as down.
        for (int key : held) keys[key] = 0x80;
        ::SetKeyboardState(keys);
        HWND focus = ::GetFocus();
        ::PostMessageA(focus != nullptr ? focus : d.m_hWnd, WM_KEYDOWN, VK_F1, 1);
        // Posted to the same thread's queue after the F1, so the held keys are still down when the
        // F1 is taken out and are let go only afterwards.
        d.PostMessage(WM_RELEASE_KEYS);
    }

public:
    // Public because the message map of CMainProbe, which is outside the fixture, names it.
    static constexpr UINT WM_RELEASE_KEYS = WM_APP + 20;

protected:
    testfiles::HelpEngineRecorder m_help;
    testfiles::MessageBoxRecorder m_boxes;
};

// A dialog that lets go of the keys a test held.
class CMainProbe : public CProbeDialog {
public:
    using CProbeDialog::CProbeDialog;
    LRESULT OnReleaseKeys(WPARAM, LPARAM)
    {
        // Clears all 256 keys, not just the held ones, so no modifier leaks into a later test.
        BYTE none[256] = {};
        ::SetKeyboardState(none);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainProbe, CProbeDialog)
    ON_MESSAGE(Help::WM_RELEASE_KEYS, &CMainProbe::OnReleaseKeys)  // LRESULT OnReleaseKeys(WPARAM, LPARAM)
END_MESSAGE_MAP()

TEST_F(Help, F1InTheMainWindowOpensItsTopicInTheHelpFileBesideTheProgram)
{
    const DialogTemplate tmpl = OkCancelTemplate(true);
    CMainProbe main(tmpl.get(), [](CProbeDialog& d) {
        PressF1(d);
        d.EndAfterQueued(IDOK);
    });
    main.m_nIDHelp = 0x66;
    TestApp().m_pMainWnd = &main;
    main.DoModal();
    // An ASSERT, since the lines below index the first request and must not run on an empty
    // vector.
    ASSERT_EQ(m_help.requests.size(), 1u);
    EXPECT_NE(m_help.requests[0].owner, nullptr);
    EXPECT_EQ(m_help.requests[0].file, HelpFilePathOf(ProgramFilePath()));
    EXPECT_EQ(m_help.requests[0].command, static_cast<UINT>(HELP_CONTEXT));
    // The topic number is m_nIDHelp with 0x20000 added: 0x66 gives 0x20066.
    EXPECT_EQ(m_help.requests[0].data, 0x20066u);
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(Help, F1InAnOwnedDialogOpensThatDialogsTopic)
{
    const DialogTemplate mainTemplate = OkCancelTemplate(true);
    const DialogTemplate childTemplate = OkCancelTemplate(false);
    HWND mainWindow = nullptr;
    CMainProbe main(mainTemplate.get(), [&](CProbeDialog& m) {
        mainWindow = m.m_hWnd;
        CMainProbe child(childTemplate.get(), [](CProbeDialog& c) {
            PressF1(c);
            c.EndAfterQueued(IDOK);
        });
        child.m_nIDHelp = 0x64;
        child.DoModal();
        // The child's DoModal has returned by now and the F1 went to the child, so the main dialog
        // can end directly.
        m.EndDialog(IDOK);
    });
    main.m_nIDHelp = 0x66;
    TestApp().m_pMainWnd = &main;
    main.DoModal();
    ASSERT_EQ(m_help.requests.size(), 1u);
    // 0x64 belongs to the child and 0x66 to the main dialog, so 0x20064 shows that the inner topic
    // won. The request is still made in the name of the main window.
    EXPECT_EQ(m_help.requests[0].data, 0x20064u);
    EXPECT_EQ(m_help.requests[0].owner, mainWindow);
}

class HelpWithModifier : public Help, public ::testing::WithParamInterface<int> {};

// Runs once for each modifier key in the table below. The topic is set as in the plain F1 test, so
// the held key is the only reason for nothing to open.
TEST_P(HelpWithModifier, F1WithShiftCtrlOrAltHeldOpensNothing)
{
    const DialogTemplate tmpl = OkCancelTemplate(true);
    CMainProbe main(tmpl.get(), [](CProbeDialog& d) {
        PressF1(d, {GetParam()});
        d.EndAfterQueued(IDOK);
    });
    main.m_nIDHelp = 0x66;
    TestApp().m_pMainWnd = &main;
    main.DoModal();
    EXPECT_TRUE(m_help.requests.empty());
    EXPECT_TRUE(m_boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, HelpWithModifier, ::testing::Values(VK_SHIFT, VK_CONTROL, VK_MENU));

TEST_F(Help, EngineThatCannotStartGivesTheToolkitsMessage)
{
    // The recorder reads starts when it is called, so setting it before DoModal is early enough.
    m_help.starts = FALSE;
    const DialogTemplate tmpl = OkCancelTemplate(true);
    HWND mainWindow = nullptr;
    CMainProbe main(tmpl.get(), [&](CProbeDialog& d) {
        mainWindow = d.m_hWnd;
        PressF1(d);
        d.EndAfterQueued(IDOK);
    });
    main.m_nIDHelp = 0x66;
    TestApp().m_pMainWnd = &main;
    main.DoModal();
    // The recorder stores the request before it answers FALSE, so a failed start leaves one
    // request as well as one message box.
    ASSERT_EQ(m_help.requests.size(), 1u);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text, "Failed to launch help.");
    EXPECT_EQ(m_boxes.boxes[0].caption, FileTitleOf(ProgramFilePath()));
    EXPECT_EQ(m_boxes.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(m_boxes.boxes[0].owner, mainWindow);
}

TEST_F(Help, NoDialogWithATopicOpensNothing)
{
    // Unlike in the other tests, m_nIDHelp is not set here, so F1 finds no topic to open.
    const DialogTemplate tmpl = OkCancelTemplate(true);
    CMainProbe main(tmpl.get(), [](CProbeDialog& d) {
        PressF1(d);
        d.EndAfterQueued(IDOK);
    });
    TestApp().m_pMainWnd = &main;
    main.DoModal();
    EXPECT_TRUE(m_help.requests.empty());
}

}  // namespace
}  // namespace help_test
