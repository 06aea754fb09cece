// The main window: Open and drop name folders to rewrite, Exit ends the program.
#pragma once

#include "toolkit/Toolkit.h"

#include <string>

class CTessalyDlg : public CDialog {
public:
    explicit CTessalyDlg(CWnd* pParent = nullptr);
    ~CTessalyDlg() override;

    // One rewrite job on folder, its outcome shown in a message box.
    void RunJob(const std::string& folder);

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnOpenButton();
    void OnExitButton();
    void OnDropFiles(HDROP hDropInfo);

    // The program's icon; a shared icon of the system, never destroyed.
    HICON m_hIcon;
};
