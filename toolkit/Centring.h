// Where a dialog opens: the toolkit centres every dialog whose template sets no position of
// its own.
#pragma once

#include <windows.h>

// The top-left corner that centres window (its current rectangle) over area, moved as little
// as needed to keep it inside workArea (its left and top edges win when it does not fit).
POINT CentredPosition(const RECT& window, const RECT& area, const RECT& workArea);
