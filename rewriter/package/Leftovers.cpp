// Leftover temporary files: their name form, and the removal of those an earlier run left.
#include "rewriter/package/Leftovers.h"

#include "platform/platform.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/PathText.h"

#include <algorithm>

namespace {

// The signature line as a rewrite begins in each encoding.
std::vector<std::string> SignatureStarts()
{
    const std::string line = std::string(kSignature) + std::string(kVersionTag) + std::string(kLineEnd);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (const char c : line) {
        le += c;
        le += '\0';
        be += '\0';
        be += c;
    }
    return {line, std::string(kUtf8Mark) + line, le, be};
}

// Whether the file holds nothing but the start of a rewrite: the signature line and more, or a
// part of the signature line (a run killed as it began to write).
bool HoldsTheStartOfARewrite(const std::string& path)
{
    platform::File file;
    if (!file.OpenRead(path)) return false;
    char bytes[512];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const auto n = file.Read(bytes + got, sizeof bytes - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const std::string_view start(bytes, got);
    static const std::vector<std::string> signatures = SignatureStarts();
    for (const std::string& signature : signatures) {
        const std::size_t n = std::min(start.size(), signature.size());
        if (start.substr(0, n) == std::string_view(signature).substr(0, n)) return true;
    }
    return false;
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

std::vector<std::string> RemoveLeftovers(const std::vector<std::string>& candidates, const ListedFolders& folders,
                                         bool dryRun)
{
    std::vector<std::string> removed;
    for (const std::string& path : candidates) {
        const platform::EntryIdentity entry = platform::IdentityOf(path);
        if (!entry.known || entry.isLink || entry.isFolder || entry.links != 1 || !entry.ownedByUser) continue;
        if (!folders.Changed(path).empty() || !HoldsTheStartOfARewrite(path)) continue;
        if (!dryRun && !platform::DeleteFileA(path.c_str())) continue;
        removed.push_back(path);
    }
    return removed;
}
