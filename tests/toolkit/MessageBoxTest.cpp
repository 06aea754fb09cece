// AfxMessageBox: caption, icon and owner of every message the program shows.
#include "tests/support/ToolkitRecorders.h"
#include "tests/toolkit/ProbeDialog.h"
#include "tests/toolkit/TestApp.h"
#include "toolkit/ModulePath.h"

#include <gtest/gtest.h>

#include <vector>

namespace message_box_test {
namespace {

// One table row: given is the type passed to AfxMessageBox, shown the type the recorder must
// receive.
struct TypeCase {
    const char* name;
    UINT given;
    UINT shown;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}


class MessageBoxType : public ::testing::TestWithParam<TypeCase> {};

// The recorder takes the request in place of the system's box, so no window waits for a click.
TEST_P(MessageBoxType, NamesTheExclamationMarkWhenTheCallNamesNoIcon)
{
    testfiles::MessageBoxRecorder recorder;
    AfxMessageBox("text", GetParam().given, 0);
    // A fatal check, because boxes[0] below must not be read from an empty list.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].type, GetParam().shown);
}

// MB_OK and MB_OKCANCEL carry no icon bits and gain the exclamation mark; the other two rows must
// come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxType,
    ::testing::Values(TypeCase{"Ok", MB_OK, MB_OK | MB_ICONEXCLAMATION},
                      TypeCase{"OkCancel", MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION},
                      TypeCase{"OwnIconKept", MB_OK | MB_ICONINFORMATION, MB_OK | MB_ICONINFORMATION},
                      TypeCase{"StopKept", MB_OK | MB_ICONSTOP, MB_OK | MB_ICONSTOP}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST(AfxMessageBoxCall, CaptionIsTheProgramFilesNameAndTextIsPassedAsBytes)
{
    testfiles::MessageBoxRecorder recorder;
    // "書き換えが完了しました" in code page 932.
    const char* text = "\x8f\x91\x82\xab\x8a\xb7\x82\xa6\x82\xaa\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
    // With a seam installed, the return value is the seam's own answer.
    EXPECT_EQ(AfxMessageBox(text, MB_OK, 0), IDOK);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, text);
    EXPECT_EQ(recorder.boxes[0].caption, "tessaly_toolkit_tests");
    // AfxMessageBox takes its caption from AppName while an application object exists, so both
    // must agree.
    EXPECT_EQ(std::string(TestApp().AppName()), "tessaly_toolkit_tests");
    EXPECT_EQ(recorder.boxes[0].owner, nullptr);  // no main window yet
}

TEST(AfxMessageBoxCall, IsOwnedByTheMainWindowWhileItIsOpen)
{
    testfiles::MessageBoxRecorder recorder;
    const DialogTemplate tmpl = OkCancelTemplate(true);
    // Noted while the dialog is open: its object gives up the handle when the window is destroyed.
    HWND mainWindow = nullptr;
    // The step runs inside the modal loop and must end the dialog, or the watchdog ends it with a
    // failure.
    CProbeDialog main(tmpl.get(), [&](CProbeDialog& d) {
        mainWindow = d.m_hWnd;
        AfxMessageBox("inside", MB_OK, 0);
        d.EndDialog(IDOK);
    });
    TestApp().m_pMainWnd = &main;
    main.DoModal();
    // main is a local object, so the application must not keep its address after the test.
    TestApp().m_pMainWnd = nullptr;
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_NE(mainWindow, nullptr);
    EXPECT_EQ(recorder.boxes[0].owner, mainWindow);
}

}  // namespace
}  // namespace message_box_test
