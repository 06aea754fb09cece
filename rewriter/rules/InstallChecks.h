// What each models line of mfg.dat that a file received will meet when the file is installed:
// its install section in the file, its string key defined in the file's [Strings] after the
// rewrite, its hardware ids well formed, and its install section one that the lines of each
// models section it went into name themselves.
#pragma once

#include "rewriter/report/JobReport.h"

#include <vector>

struct DataFileEntries;
struct InfFacts;

// stringsInserted: Strings.dat's lines went into the file's [Strings], so its keys count too.
// Without them, the facts must have looked up Strings.dat's keys too (NeedsEveryKey).
// intoModelsSections: the lines went into the file's models sections (the models rule), whose
// own lines then tell which install sections they use.
std::vector<LineCheck> CheckModelsLines(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted,
                                        bool intoModelsSections);

// Whether the checks need the keys that Strings.dat defines looked up in the file itself.
bool NeedsEveryKey(const InfFacts& facts, const DataFileEntries& entries, bool stringsInserted);
