#include "rewriter/CInfRewriter.h"

#include "platform/platform.h"
#include "rewriter/RewriteConstants.h"
#include "platform/CFileFind.h"

#include <cstdio>

namespace {

bool IsLeadByteAt(const std::string& text, std::size_t i)
{
    return platform::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
}

bool EndsWith(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool EndsWithIgnoringAsciiCase(const std::string& text, std::string_view lowerSuffix)
{
    if (text.size() < lowerSuffix.size()) return false;
    const std::size_t start = text.size() - lowerSuffix.size();
    for (std::size_t i = 0; i < lowerSuffix.size(); ++i) {
        char c = text[start + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerSuffix[i]) return false;
    }
    return true;
}

}  // namespace

std::string ToLowerCopy(const std::string& path)
{
    std::string lower = path;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (IsLeadByteAt(lower, i)) {
            ++i;  // the second byte may carry a letter's code; it is not a letter
        } else if (lower[i] >= 'A' && lower[i] <= 'Z') {
            lower[i] = static_cast<char>(lower[i] - 'A' + 'a');
        }
    }
    return lower;
}

std::string ProgramFolderOf(const std::string& moduleFileName)
{
    const bool hasDrive = moduleFileName.size() >= 2 && moduleFileName[1] == ':';
    const std::string drive = hasDrive ? moduleFileName.substr(0, 2) : std::string();
    const std::size_t start = drive.size();
    std::size_t end = start;  // one past the last separator
    for (std::size_t i = start; i < moduleFileName.size(); ++i) {
        if (IsLeadByteAt(moduleFileName, i)) {
            ++i;
        } else if (platform::IsPathSeparator(moduleFileName[i])) {
            end = i + 1;
        }
    }
    const std::string folder = moduleFileName.substr(start, end - start);
    char joined[platform::kMaxPath];
    std::snprintf(joined, sizeof joined, "%s%s", drive.c_str(), folder.c_str());
    return joined;
}

CInfRewriter::CInfRewriter(const std::string& folder) : m_folder(folder)
{
    // The program folder is the executable's own folder, determined anew by every job.
    char name[platform::kMaxPath] = {};
    platform::GetModuleFileNameA(nullptr, name, platform::kMaxPath);
    m_programDir = ProgramFolderOf(name);
}

CInfRewriter::~CInfRewriter() = default;

bool CInfRewriter::CollectInfFiles()
{
    ScanFolder(m_folder);
    return !m_infFiles.empty();
}

void CInfRewriter::ScanFolder(const std::string& folder)
{
    // The pattern is appended without looking at how the folder ends: a doubled separator
    // after a drive's root counts once.
    const std::string pattern = folder + platform::kPathSeparator + "*.*";
    CFileFind finder;
    if (!finder.FindFile(pattern.c_str())) return;
    bool more = true;
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDots()) continue;
        if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) ScanFolder(finder.GetFilePath());
        // A folder whose own name ends in .inf is listed too, after its contents. Lowering only
        // changes A to Z, so a name whose last four bytes are not ".inf" in some case is passed
        // over without building its lowered path.
        const std::string name = finder.GetFileName();
        if (!EndsWithIgnoringAsciiCase(name, kInfSuffix)) continue;
        std::string lower = ToLowerCopy(finder.GetFilePath());
        if (EndsWith(lower, kInfSuffix)) m_infFiles.push_back(std::move(lower));
    }
    finder.Close();
}
