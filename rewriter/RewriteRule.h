// The rules of a file's rewrite, as peers behind one interface: after the signature line, a
// rule writes the file's first line (when it is kept) and the rest of its text with its
// insertions. Which rule a file takes is decided in one place (ChooseRule), from the job's
// options and what was read of the file before anything was written.
//
//   ClassicRule  the stages of kStages, in table order (RewriteStages.h)
//   ModelsRule   the data files after the headers of kHeaderInsertions, the models sections
//                being those that the file's [Manufacturer] names (ModelsRewrite.h)
#pragma once

#include "rewriter/JobReport.h"
#include "rewriter/ManufacturerReader.h"

#include <memory>
#include <string_view>

class DataFiles;
class LineReader;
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

// Whether the rule's choice needs the file's [Manufacturer] read before the write.
bool ChoiceReadsManufacturer(const JobOptions& options);

// The rule for one file: in models mode, the models rule for a file with a [Manufacturer]
// section (manufacturer: what ReadManufacturer found); otherwise the classic rule.
std::unique_ptr<RewriteRule> ChooseRule(const JobOptions& options, ManufacturerSection manufacturer);
