// The temporary files an earlier run left behind: which names may be one (the scan notes them),
// and which of those are provably such a run's own, to be removed before the first write.
#pragma once

#include "rewriter/package/ListedFolders.h"

#include <string>
#include <string_view>
#include <vector>

// Whether name has the form of a temporary file's: an INF file's name with ".tmp", or with
// ".N.tmp" for N from 1 to 99.
bool IsTemporaryName(std::string_view name);

// Removes those of candidates that are provably left by an earlier run (a regular file with one
// name, the user's, in a folder that is still the one listed, holding nothing but the start of a
// rewrite: its signature line, or a part of it); in a dry run only tells them. Returns those
// removed (or, in a dry run, to be removed).
std::vector<std::string> RemoveLeftovers(const std::vector<std::string>& candidates, const ListedFolders& folders,
                                         bool dryRun);
