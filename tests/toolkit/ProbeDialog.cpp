#include "tests/toolkit/ProbeDialog.h"

BEGIN_MESSAGE_MAP(CProbeDialog, CDialog)
    ON_MESSAGE(WM_PROBE_OPEN, &CProbeDialog::OnProbeOpen)  // LRESULT OnProbeOpen(WPARAM, LPARAM)
    ON_MESSAGE(WM_PROBE_END, &CProbeDialog::OnProbeEnd)    // LRESULT OnProbeEnd(WPARAM, LPARAM)
    ON_MESSAGE(WM_TIMER, &CProbeDialog::OnTimer)           // LRESULT OnTimer(WPARAM, LPARAM)
END_MESSAGE_MAP()
