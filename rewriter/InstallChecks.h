// What each models line of mfg.dat that a file received will meet when the file is installed:
// its install section in the file, its string key defined in the file's [Strings] after the
// rewrite, its hardware ids well formed.
#pragma once

#include "rewriter/JobReport.h"

#include <vector>

struct DataFileEntries;
struct InfFacts;

// stringsInserted: Strings.dat's lines went into the file's [Strings], so its keys count too.
std::vector<LineCheck> CheckModelsLines(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted);
