/*
 * Centres an icon by halving the leftover space on each axis separately.
 */
#include "shell/IconPosition.h"

POINT IconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight)
{
    POINT corner;
    corner.x = (clientWidth - iconWidth + 1) / 2;
    corner.y = (clientHeight - iconHeight + 1) / 2;
    return corner;
}
