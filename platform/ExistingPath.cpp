#include "platform/ExistingPath.h"

#include "platform/CFileFind.h"

namespace {

// Both tests are one search with the path itself as the pattern; "." and ".." are passed over.
bool IsExistingEntry(const std::string& path, bool folder)
{
    if (path.find_first_of("*?") != std::string::npos) return false;
    CFileFind finder;
    if (!finder.FindFile(path.c_str())) {
        finder.Close();
        return false;
    }
    bool answer = false;
    bool more = true;
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDots()) continue;
        answer = finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) == folder;
        break;
    }
    finder.Close();
    return answer;
}

}  // namespace

bool IsExistingFolder(const std::string& path)
{
    return IsExistingEntry(path, true);
}

bool IsExistingFile(const std::string& path)
{
    return IsExistingEntry(path, false);
}
