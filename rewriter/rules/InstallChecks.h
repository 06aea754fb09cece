// What each models line of mfg.dat that a file received will meet when the file is installed:
// its install section in the file, its string key defined in the file's [Strings] after the
// rewrite, its hardware ids well formed.
#pragma once

#include "rewriter/report/JobReport.h"

#include <vector>

struct DataFileEntries;
struct InfFacts;

// stringsInserted: Strings.dat's lines went into the file's [Strings], so its keys count too.
// Without them, the facts must have looked up Strings.dat's keys too (NeedsEveryKey).
std::vector<LineCheck> CheckModelsLines(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted);

// Whether the checks need the keys that Strings.dat defines looked up in the file itself.
bool NeedsEveryKey(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted);
