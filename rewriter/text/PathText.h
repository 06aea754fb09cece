// Text operations on paths and names: byte strings of the ANSI code page, whose double-byte
// characters are always stepped over whole.
#pragma once

#include <string>
#include <string_view>

// c with the letters A to Z lowered; every other byte as it is.
inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The copy of path with every single-byte letter A to Z lowered; both bytes of a double-byte
// character of the ANSI code page stay as they are.
std::string ToLowerCopy(const std::string& path);

// The drive and folder of a program's full file name, up to and including its last separator.
std::string ProgramFolderOf(const std::string& moduleFileName);

// Whether name ends in lowerSuffix, the letters A to Z of name counted as a to z.
bool EndsWithIgnoringAsciiCase(std::string_view name, std::string_view lowerSuffix);
