/*
 * Asks the system for both rectangles, zeroed first so that failure yields zeros.
 */
#include "tests/support/WindowGeometry.h"

RECT WindowRect(HWND hwnd)
{
    RECT rect = {};
    ::GetWindowRect(hwnd, &rect);
    return rect;
}

RECT WorkArea(HWND hwnd)
{
    MONITORINFO info = {};
    // The call fails unless cbSize is set.
    info.cbSize = sizeof info;
    ::GetMonitorInfoA(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}
