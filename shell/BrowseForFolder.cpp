/*
 * Lets the user pick a folder in the shell's dialog and turns the picked item into a path. The
 * shell's allocator is obtained before the dialog opens, because the item list the dialog returns
 * is freed through it, and it is released on every return.
 */
#include "shell/BrowseForFolder.h"

#include <shlobj.h>

namespace {

// "フォルダを開く" (open a folder), above the browser's tree.
constexpr const char kBrowseTitle[] = "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8a\x4a\x82\xad";
// BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_RETURNFSANCESTORS
constexpr UINT kBrowseFlags = 0x0B;

// The shell's allocator, released when it goes out of scope.
class ShellAllocator {
public:
    ShellAllocator()
    {
        // A null pointer marks failure, so the destructor releases only what was obtained.
        if (::SHGetMalloc(&m_malloc) != S_OK) m_malloc = nullptr;
    }
    ~ShellAllocator()
    {
        if (m_malloc != nullptr) m_malloc->Release();
    }
    ShellAllocator(const ShellAllocator&) = delete;
    ShellAllocator& operator=(const ShellAllocator&) = delete;

    IMalloc* get() const { return m_malloc; }

private:
    IMalloc* m_malloc = nullptr;
};

}  // namespace

std::string BrowseForFolder(HWND owner)
{
    std::string result;
    ShellAllocator allocator;
    if (allocator.get() == nullptr) return result;

    char buffer[MAX_PATH] = {};
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = buffer;
    info.lpszTitle = kBrowseTitle;
    info.ulFlags = kBrowseFlags;
    info.lpfn = nullptr;
    info.lParam = 0;
    LPITEMIDLIST list = ::SHBrowseForFolderA(&info);
    if (list != nullptr) {
        // The buffer held the item's display name until now; result takes it only once the full
        // path has replaced that name.
        if (::SHGetPathFromIDListA(list, buffer)) result = buffer;
        allocator.get()->Free(list);
    }
    return result;
}
