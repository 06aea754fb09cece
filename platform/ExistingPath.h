// Whether a path, as the user named it, is an existing folder or file. A path with a wildcard,
// one that does not fit a 260-byte buffer and one that ends in a separator (a drive's root
// among them) name no entry.
#pragma once

#include <string>

bool IsExistingFolder(const std::string& path);
bool IsExistingFile(const std::string& path);
