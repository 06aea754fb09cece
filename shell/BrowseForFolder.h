// The system's folder browser.
#pragma once

#include <windows.h>

#include <string>

// Shows the folder browser owned by owner and returns the chosen folder's path as the shell
// gives it (a drive's root keeps its backslash); empty when the user cancels, when the item
// has no file-system path or when the shell's allocator is not available.
std::string BrowseForFolder(HWND owner);
