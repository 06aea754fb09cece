#include "toolkit/ModulePath.h"

#include <windows.h>

namespace {

// Where the file name starts and where its extension's dot is (npos when there is none).
struct NameParts {
    std::string::size_type nameStart = 0;
    std::string::size_type dot = std::string::npos;
};

NameParts SplitName(const std::string& path)
{
    NameParts parts;
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (::IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) {
            ++i;
        } else if (c == '\\' || c == '/' || c == ':') {
            parts.nameStart = i + 1;
            parts.dot = std::string::npos;
        } else if (c == '.') {
            parts.dot = i;
        }
    }
    return parts;
}

}  // namespace

std::string ProgramFilePath()
{
    char buffer[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer, length);
}

std::string FileTitleOf(const std::string& path)
{
    const NameParts parts = SplitName(path);
    const auto end = parts.dot == std::string::npos ? path.size() : parts.dot;
    return path.substr(parts.nameStart, end - parts.nameStart);
}

std::string HelpFilePathOf(const std::string& path)
{
    const NameParts parts = SplitName(path);
    return path.substr(0, parts.dot == std::string::npos ? path.size() : parts.dot) + ".HLP";
}
