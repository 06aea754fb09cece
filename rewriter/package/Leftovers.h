// The temporary files an earlier run left behind: which names may be one (the scan notes them),
// and which of those are provably such a run's own, to be removed before the first write.
#pragma once

#include "rewriter/package/ListedFolders.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Whether name has the form of a temporary file's: an INF file's name with ".tmp", or with
// ".N.tmp" for N from 1 to 99.
bool IsTemporaryName(std::string_view name);

// Where the rewrite of each listed INF file now is, by its listed (lower-cased) path: a file
// rewritten by this job or an earlier one.
using RewritesInPlace = std::unordered_map<std::string, std::string>;

// Removes those of candidates that are provably left by an earlier run: named as the temporary
// file of an INF file beside it that holds its rewrite now, a regular file with one name, the
// user's, in a folder that is still the one listed, and holding that rewrite byte for byte (so
// complete, and of the same original). Anything else stays: a partial rewrite, a file beside no
// INF file of its name, one of other bytes. In a dry run only tells them. Returns those removed
// (or, in a dry run, to be removed). Only a run that holds the package's lock may ask.
std::vector<std::string> RemoveLeftovers(const std::vector<std::string>& candidates, const RewritesInPlace& rewrites,
                                         const ListedFolders& folders, bool dryRun);
