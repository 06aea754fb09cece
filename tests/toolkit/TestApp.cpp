/*
 * Defines the application object at namespace scope, so it exists before a test body runs.
 */
#include "tests/toolkit/TestApp.h"

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)                 // void OnHelp()
    ON_COMMAND(kAppCommand, &CTestApp::OnAppCommand)      // void OnAppCommand()
END_MESSAGE_MAP()

namespace {
CTestApp theTestApp;
}

CTestApp& TestApp()
{
    return theTestApp;
}
