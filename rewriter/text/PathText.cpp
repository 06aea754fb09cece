#include "rewriter/text/PathText.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstdio>

std::string ToLowerCopy(const std::string& path)
{
    std::string lower = path;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (platform::IsDBCSLeadByte(static_cast<unsigned char>(lower[i])) && i + 1 < lower.size()) {
            ++i;  // the second byte may carry a letter's code; it is not a letter
        } else {
            lower[i] = LowerAscii(lower[i]);
        }
    }
    return lower;
}

std::string ProgramFolderOf(const std::string& moduleFileName)
{
    const bool hasDrive = moduleFileName.size() >= 2 && moduleFileName[1] == ':';
    const std::string drive = hasDrive ? moduleFileName.substr(0, 2) : std::string();
    const std::size_t end = std::max(drive.size(), platform::FileNameOffset(moduleFileName));
    const std::string folder = moduleFileName.substr(drive.size(), end - drive.size());
    char joined[platform::kMaxPath];
    std::snprintf(joined, sizeof joined, "%s%s", drive.c_str(), folder.c_str());
    return joined;
}

bool EndsWithIgnoringAsciiCase(std::string_view name, std::string_view lowerSuffix)
{
    if (name.size() < lowerSuffix.size()) return false;
    const std::string_view end = name.substr(name.size() - lowerSuffix.size());
    return std::equal(end.begin(), end.end(), lowerSuffix.begin(), [](char c, char s) { return LowerAscii(c) == s; });
}
