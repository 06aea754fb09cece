// The rules of a file's rewrite, as peers behind one interface: after the signature line, a
// rule writes the file's first line (when it is kept) and the rest of its text with its
// insertions. Which rule a file takes is decided in one place (ChooseRule), from the job's
// options and what was read of the file before anything was written.
//
//   ClassicRule.h  the stages of kStages, in table order (RewriteStages.h)
//   ModelsRule.h   the data files after the headers of kHeaderInsertions, the models sections
//                  being those that the file's [Manufacturer] names
//   DeviceRule.h   the lines the named devices add to the models sections and [Strings]
//                  (decided by DeviceDecision.h)
//
// A new rule is a peer file of its own here, a row of the rule table (rewriter/tables/Rules.h)
// and its case in ChooseRule and ChoiceReadsFile (RewriteRule.cpp).
#pragma once

#include "rewriter/report/JobReport.h"
#include "rewriter/rules/InfFacts.h"
#include "rewriter/text/LineReader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DataFiles;
struct DataFileEntries;
class LineWriter;

// The INF file's first line on its way into the rewrite: held whole, or read again from the
// start of the file when it was too long to hold; left out when it was another version's
// signature line.
struct FirstLine {
    bool keep = true;
    bool held = true;
    std::string_view text;  // when held
    // Gives sink the line's pieces when it is kept; the reader then stands after it. False when
    // the line could not be read again.
    template <class Sink>
    bool Pass(LineReader& in, Sink&& sink) const;
};

template <class Sink>
bool FirstLine::Pass(LineReader& in, Sink&& sink) const
{
    if (held) {
        if (keep) sink(text);
        return true;
    }
    if (!in.Rewind()) return false;
    in.ReadLine([&](std::string_view piece) {
        if (keep) sink(piece);
    });
    return true;
}

class RewriteRule {
public:
    virtual ~RewriteRule() = default;
    virtual RuleKind Kind() const = 0;
    // Writes everything after the signature line to out; the reader stands after the first
    // line. What each stage did goes to report. False when the first line could not be read
    // again (the reader tells why).
    virtual bool Write(LineReader& in, const FirstLine& first, LineWriter& out, DataFiles& data,
                       FileReport& report) = 0;
};

// Whether the rule's choice needs the file read before the write (ReadInfFacts, InfFacts.h).
bool ChoiceReadsFile(const JobOptions& options);

// The rule for one file, or none (the file is then left as it was, and left tells why):
//   - classic option: the classic rule;
//   - models option: the models rule for a file with a [Manufacturer] section, else classic;
//   - device: the device rule for a file the named devices add lines to, else none;
//   - auto: the classic rule for a file with a [NVIDIA.Mfg] header; else the models rule for a
//     file whose [Manufacturer] names models sections (no more than a driver package has) and
//     that has every install section that mfg.dat names (a decorated form counting); else none.
// facts: what ReadInfFacts read (when ChoiceReadsFile), entries: what the data files name.
struct RuleChoice {
    std::unique_ptr<RewriteRule> rule;
    LeftReason left = LeftReason::None;
    std::vector<std::string> missingSections;  // with InstallSectionsMissing, as mfg.dat writes them
};
RuleChoice ChooseRule(const JobOptions& options, const InfFacts& facts, const DataFileEntries& entries);

// The install sections of entries that a file lacks, as mfg.dat writes them (each once).
std::vector<std::string> MissingSections(const InfFacts& facts, const DataFileEntries& entries);
