#include "toolkit/ModulePath.h"

#include "platform/platform.h"

#include <vector>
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
    // A name that does not fit comes back cut with the buffer's size: read again into a larger
    // buffer, so that the program's title is its own however deep its folder.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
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
