// The program folder: the executable's own folder, which holds the data files. A job
// determines it anew before anything else, and fails before anything is written when the
// system gives the program's name cut (a folder deeper than the name's buffer) or not at all:
// a cut folder would make every data file look absent, and every INF file would be signed
// with nothing inserted.
#pragma once

#include "rewriter/report/JobReport.h"

#include <optional>
#include <string>

struct ProgramFolderLookup {
    std::string path;                   // ends in a separator; empty with a failure
    std::optional<FileReport> failure;  // the job's failed entry (FailedEntry::ProgramFile)
};

ProgramFolderLookup LookUpProgramFolder();
