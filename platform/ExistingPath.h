// Whether a path, as the user named it, is an existing folder or file. A path with a wildcard,
// one that does not fit a 260-byte buffer and one that ends in a separator (a drive's root
// among them) name no entry.
#pragma once

#include <string>

bool IsExistingFolder(const std::string& path);
bool IsExistingFile(const std::string& path);
// Whether path leads to a file that could be opened to read (a link followed), for a look that
// tells only the user: one question to the system on Windows (a search costs as much as several
// under Wine), the search above on POSIX, which finds the name in any case as Windows does.
bool IsFileReached(const std::string& path);
