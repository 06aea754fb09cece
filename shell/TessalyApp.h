// The application object: runs the main window as one modal dialog.
#pragma once

#include "toolkit/Toolkit.h"

class CTessalyApp : public CWinApp {
public:
    CTessalyApp();
    ~CTessalyApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CTessalyApp theApp;
