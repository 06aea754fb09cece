// Leftover temporary files: their name form, and the removal of those an earlier run left.
#include "rewriter/package/Leftovers.h"

#include "platform/platform.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/PathText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Whether the two files of folder hold the same bytes, each read whole.
bool SameBytes(const platform::FolderHandle& folder, const std::string& a, const std::string& b)
{
    platform::File one, two;
    if (!one.OpenRead(folder, a) || !two.OpenRead(folder, b) || one.Size() != two.Size() || one.Size() < 0) return false;
    std::vector<char> x(64 * 1024), y(64 * 1024);
    for (;;) {
        const auto n = one.Read(x.data(), x.size());
        if (n < 0) return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
            const auto m = two.Read(y.data() + got, static_cast<std::size_t>(n) - got);
            if (m <= 0) return false;
            got += static_cast<std::size_t>(m);
        }
        if (n == 0) return two.Read(y.data(), 1) == 0;
        if (std::memcmp(x.data(), y.data(), got) != 0) return false;
    }
}

// The INF file whose temporary file a name of that form would be: the name without ".tmp" and
// without its number.
std::string TemporaryOf(std::string_view temporary)
{
    temporary.remove_suffix(kTemporarySuffix.size());
    const std::size_t dot = temporary.rfind('.');
    if (dot != std::string_view::npos && !EndsWithIgnoringAsciiCase(temporary, kInfSuffix)) temporary = temporary.substr(0, dot);
    return std::string(temporary);
}

}  // namespace

bool IsTemporaryName(std::string_view name)
{
    if (!EndsWithIgnoringAsciiCase(name, kTemporarySuffix)) return false;
    name.remove_suffix(kTemporarySuffix.size());
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < name.size() && dot + 3 >= name.size()) {
        const std::string_view number = name.substr(dot + 1);
        const bool digits = number.find_first_not_of("0123456789") == std::string_view::npos && number[0] != '0';
        if (digits) name = name.substr(0, dot);
    }
    return EndsWithIgnoringAsciiCase(name, kInfSuffix) && name.size() > kInfSuffix.size();
}

std::vector<std::string> RemoveLeftovers(const std::vector<std::string>& candidates, const RewritesInPlace& rewrites,
                                         const ListedFolders& folders, bool dryRun)
{
    std::vector<std::string> removed;
    for (const std::string& path : candidates) {
        const auto rewrite = rewrites.find(ToLowerCopy(TemporaryOf(path)));
        if (rewrite == rewrites.end()) continue;
        // Looked at, compared and removed in the folder the scan listed, held.
        std::string why;
        const ListedFolders::Handle folder = folders.Open(path, &why);
        if (!folder) continue;
        const platform::EntryIdentity entry = folder->IdentityIn(path);
        if (!entry.known || entry.isLink || entry.isFolder || entry.links != 1 || !entry.ownedByUser) continue;
        if (!folders.Changed(path).empty() || !SameBytes(*folder, path, rewrite->second)) continue;
        // Still the file compared, unchanged.
        if (!folder->IdentityIn(path).SameContent(entry)) continue;
        if (!dryRun && !folder->Remove(path)) continue;
        removed.push_back(path);
    }
    return removed;
}
