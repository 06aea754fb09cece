// The application object of the toolkit tests: F1 help like the program's, one command of its
// own, and a record of the commands that reached it.
#pragma once

#include "toolkit/Toolkit.h"

#include <vector>

constexpr UINT kAppCommand = 0x8001;

class CTestApp : public CWinApp {
public:
    void OnAppCommand() { appCommands.push_back(kAppCommand); }
    std::vector<UINT> appCommands;

    DECLARE_MESSAGE_MAP()
};

CTestApp& TestApp();
