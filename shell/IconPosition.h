// Where the minimised main window draws its icon.
#pragma once

#include <windows.h>

// The top-left corner that centres an icon of iconWidth x iconHeight in a client area of
// clientWidth x clientHeight: (client - icon + 1) / 2 in signed arithmetic, the division
// rounding toward zero, so a 0 x 0 area puts a 32-pixel icon at -15, not -16.
POINT IconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight);
