// A job over a package folder that holds one INF file, x.inf, with the given data files beside
// the program: the fixture of the tests of one file's rewrite.
#pragma once

#include "rewriter/report/JobReport.h"
#include "tests/support/DataFiles.h"

#include <optional>
#include <string>
#include <vector>

namespace testfiles {

struct SingleFileOutcome {
    bool ok = false;                    // the job completed
    std::vector<std::string> messages;  // what the job showed (run through RewriteFolder)
    JobReport report;                   // the job's report (run through RunRewriteJob)
    std::optional<std::string> bytes;   // x.inf afterwards
    std::vector<std::string> files;     // the names in the package folder afterwards
};

// Through RunRewriteJob with options (by default the classic rule, which the tests of one
// file's stages are about): the report, no messages.
SingleFileOutcome RewriteSingleFile(const std::string& inf, const DataFiles& data,
                                    const JobOptions& options = JobOptions{RuleOption::Classic});

// Through RewriteFolder by the classic rule, shown as the dialog shows a job: ok and what it
// showed, no report.
SingleFileOutcome RewriteSingleFileShown(const std::string& inf, const DataFiles& data);

}  // namespace testfiles
