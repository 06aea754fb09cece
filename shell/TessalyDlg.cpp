#include "shell/TessalyDlg.h"

#include "res/resource.h"
#include "rewriter/report/ReportText.h"
#include "rewriter/job/RewriteFolder.h"
#include "shell/AboutDlg.h"
#include "shell/BrowseForFolder.h"
#include "shell/IconPosition.h"
#include "shell/JobSettings.h"

#include <string_view>
#include <vector>

namespace {

void ShowMessage(std::string_view text)
{
    AfxMessageBox(std::string(text).c_str(), MB_OK, 0);
}

}  // namespace

BEGIN_MESSAGE_MAP(CTessalyDlg, CDialog)
    ON_WM_SYSCOMMAND()                                   // void OnSysCommand(UINT nID, LPARAM lParam)
    ON_WM_PAINT()                                        // void OnPaint()
    ON_WM_QUERYDRAGICON()                                // HCURSOR OnQueryDragIcon()
    ON_BN_CLICKED(IDOK, &CTessalyDlg::OnOpenButton)      // void OnOpenButton(): Open, Enter
    ON_BN_CLICKED(IDCANCEL, &CTessalyDlg::OnExitButton)  // void OnExitButton(): Exit, Esc, close
    ON_WM_DROPFILES()                                    // void OnDropFiles(HDROP hDropInfo)
END_MESSAGE_MAP()

CTessalyDlg::CTessalyDlg(CWnd* pParent) : CDialog(IDD_MAIN_DIALOG, pParent)
{
    m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

CTessalyDlg::~CTessalyDlg() = default;

BOOL CTessalyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // The About item goes below the system's own items, after a separator.
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    return TRUE;
}

void CTessalyDlg::OnSysCommand(UINT nID, LPARAM)
{
    // The system keeps the low four bits of a system command for itself.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

void CTessalyDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = ::GetSystemMetrics(SM_CXICON);
        const int cyIcon = ::GetSystemMetrics(SM_CYICON);
        RECT rect;
        GetClientRect(&rect);
        const POINT corner = IconPosition(rect.right - rect.left, rect.bottom - rect.top, cxIcon, cyIcon);
        dc.DrawIcon(corner.x, corner.y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CTessalyDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CTessalyDlg::OnExitButton()
{
    OnCancel();
}

void CTessalyDlg::OnOpenButton()
{
    const std::string folder = BrowseForFolder(m_hWnd);
    if (folder.empty()) return;
    RunJob(folder);
}

void CTessalyDlg::OnDropFiles(HDROP hDropInfo)
{
    const UINT count = ::DragQueryFileA(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = ::DragQueryFileA(hDropInfo, i, nullptr, 0);
        std::vector<char> buffer(length + 1, '\0');
        ::DragQueryFileA(hDropInfo, i, buffer.data(), length + 1);
        const std::string path(buffer.data());
        // Each job, and each of its messages, ends before the next item is read.
        if (IsFolderToRewrite(path)) RunJob(path);
    }
    Default();
    // The default processing leaves the drop to its receiver: release it here.
    ::DragFinish(hDropInfo);
}

void CTessalyDlg::RunJob(const std::string& folder)
{
    ShowMessage(MessageTextOf(RunRewriteJob(folder, JobOptionsFromSettings())));
}
