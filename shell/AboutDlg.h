// The About box: everything it does is the dialog's own (OK and Esc end it).
#pragma once

#include "toolkit/Toolkit.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    DECLARE_MESSAGE_MAP()
};
