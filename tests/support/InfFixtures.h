// The INF files and data files that most job tests run with, and what a job makes of them. The
// expected bytes come from the reference rewrite: the byte-exact rules themselves are pinned by
// the golden tables of tests/core/RewriteRulesTest.cpp and ModelsRewriteTest.cpp.
#pragma once

#include "tests/support/DataFiles.h"

#include <string>

namespace testfiles {

// One line each, with LF: what the data files hold unless a test says otherwise. Inline, so
// that the tables a test builds while the program starts find it made.
inline const DataFiles kOneLineData{std::string("M1\n"), std::string("C1\n"), std::string("S1\n")};

// A file of the classic kind that every stage changes, with LF line ends. tag stands in its
// first line and in its last, so that the files of one package differ.
std::string Inf(const std::string& tag);
// A file with no marker: it receives nothing but the signature line.
std::string PlainInf(const std::string& tag);

// The bytes a completed job leaves of inf (its rewrite, or itself when it is already
// rewritten), worked out by the reference rewrite.
std::string AfterJob(const std::string& inf, const DataFiles& data = kOneLineData);
// AfterJob(Inf(tag), data).
std::string Rewritten(const std::string& tag, const DataFiles& data = kOneLineData);

}  // namespace testfiles
