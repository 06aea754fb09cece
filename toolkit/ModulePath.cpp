#include "toolkit/ModulePath.h"

#include "platform/platform.h"

#include <windows.h>

namespace {

// Where the file name starts and where its extension's dot is (npos when there is none).
struct NameParts {
    std::string::size_type nameStart = 0;
    std::string::size_type dot = std::string::npos;
};

NameParts SplitName(const std::string& path)
{
    // Neither a colon nor a dot is ever the second byte of a double-byte character.
    NameParts parts;
    parts.nameStart = platform::FileNameOffset(path);
    const auto colon = path.rfind(':');
    if (colon != std::string::npos && colon + 1 > parts.nameStart) parts.nameStart = colon + 1;
    const auto dot = path.rfind('.');
    if (dot != std::string::npos && dot >= parts.nameStart) parts.dot = dot;
    return parts;
}

// The path with its extension replaced by extension (added when the name has none).
std::string WithExtension(const std::string& path, const char* extension)
{
    const NameParts parts = SplitName(path);
    return path.substr(0, parts.dot == std::string::npos ? path.size() : parts.dot) + extension;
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
    return WithExtension(path, ".HLP");
}

std::string IniFilePathOf(const std::string& path)
{
    return WithExtension(path, ".ini");
}
