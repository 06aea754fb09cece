// A dialog that runs a test's checks once its modal loop is running, and ends itself with a
// failure should a test leave it open.
#pragma once

#include "tests/toolkit/DialogTemplate.h"
#include "toolkit/Toolkit.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

class CProbeDialog : public CDialog {
public:
    static constexpr UINT WM_PROBE_OPEN = WM_APP + 10;
    static constexpr UINT WM_PROBE_END = WM_APP + 11;
    static constexpr UINT_PTR kWatchdog = 77;

    using Step = std::function<void(CProbeDialog&)>;

    CProbeDialog(const DLGTEMPLATE* dialogTemplate, Step onOpen, CWnd* parent = nullptr)
        : CDialog(dialogTemplate, parent), m_onOpen(std::move(onOpen))
    {
    }

    // Ends the dialog with result once every message posted before has been handled.
    void EndAfterQueued(int result) { PostMessage(WM_PROBE_END, static_cast<WPARAM>(result)); }
    using CDialog::EndDialog;

    bool endInInitDialog = false;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (endInInitDialog) {
            EndDialog(7);
            return TRUE;
        }
        ::SetTimer(m_hWnd, kWatchdog, 20000, nullptr);
        PostMessage(WM_PROBE_OPEN);
        return TRUE;
    }
    LRESULT OnProbeOpen(WPARAM, LPARAM)
    {
        if (m_onOpen) m_onOpen(*this);
        return 0;
    }
    LRESULT OnProbeEnd(WPARAM wParam, LPARAM)
    {
        EndDialog(static_cast<int>(wParam));
        return 0;
    }
    LRESULT OnTimer(WPARAM wParam, LPARAM)
    {
        if (wParam != kWatchdog) return 0;
        ADD_FAILURE() << "the dialog was left open";
        EndDialog(-2);
        return 0;
    }

    DECLARE_MESSAGE_MAP()

private:
    Step m_onOpen;
};
