// A dialog from a template, run modally.
#pragma once

#include "toolkit/CWnd.h"

#include <windows.h>

class CDialog : public CWnd {
public:
    // The template by its number in the resource module; it is also the dialog's help topic.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // A template in memory (it has no help topic).
    explicit CDialog(const DLGTEMPLATE* dialogTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window owned by the parent, or else by the application's main window,
    // disables the owner, runs the modal loop until EndDialog, destroys the window and returns
    // the EndDialog result; -1 when the template cannot be loaded or the window not created.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // The dialog's help topic: its template number (0 for none).
    UINT m_nIDHelp = 0;

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // WM_COMMAND: the dialog's own maps first, then the application's.
    BOOL OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam) override;

    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND ModalOwner() const;
    void RunModalLoop();
    void CentreOnOpen(HWND owner);

    UINT m_nIDTemplate = 0;
    const DLGTEMPLATE* m_template = nullptr;
    CWnd* m_pParentWnd = nullptr;
    HWND m_owner = nullptr;
    bool m_endModal = false;
    INT_PTR m_result = -1;
};
