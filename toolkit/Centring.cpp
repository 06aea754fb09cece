/*
 * Treats each axis separately: centres the window over the area, then shifts it into the work
 * area.
 */
#include "toolkit/Centring.h"

#include <algorithm>

namespace {

LONG Centre(LONG size, LONG areaStart, LONG areaEnd)
{
    return areaStart + ((areaEnd - areaStart) - size) / 2;
}

LONG KeepInside(LONG start, LONG size, LONG workStart, LONG workEnd)
{
    // With work area 0 to 1000, start 900 and size 300 give 700; size 1200 gives -200, then 0.
    if (start + size > workEnd) start = workEnd - size;
    return std::max(start, workStart);
}

}  // namespace

POINT CentredPosition(const RECT& window, const RECT& area, const RECT& workArea)
{
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    POINT corner;
    corner.x = KeepInside(Centre(width, area.left, area.right), width, workArea.left, workArea.right);
    corner.y = KeepInside(Centre(height, area.top, area.bottom), height, workArea.top, workArea.bottom);
    return corner;
}
