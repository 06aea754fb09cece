// Where a window is, for tests that check where dialogs open (Windows only).
#pragma once

#include <windows.h>

// The window's rectangle in screen coordinates.
RECT WindowRect(HWND hwnd);
// The work area of the monitor the window is on (the primary one when it is on none).
RECT WorkArea(HWND hwnd);
