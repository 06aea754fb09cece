// A menu by handle. The toolkit hands out menus it does not own (a window's system menu is
// destroyed with the window), so a CMenu never destroys its menu.
#pragma once

#include <windows.h>

class CMenu {
public:
    CMenu() = default;
    explicit CMenu(HMENU menu) : m_hMenu(menu) {}

    HMENU GetSafeHmenu() const { return m_hMenu; }
    BOOL AppendMenu(UINT flags, UINT_PTR idNewItem = 0, const char* newItem = nullptr);
    int GetMenuItemCount() const;

    HMENU m_hMenu = nullptr;
};
