// The models rule (RewriteStages.h): the data files after the headers of kHeaderInsertions,
// the models sections being those that the file's [Manufacturer] names. Its write pass: the
// text goes to out as the line reader hands it over, in runs of many lines, and only its header
// lines are looked at (HeaderFinder); after the header line of a section that an insertion of
// kHeaderInsertions names, the lines of its data file follow.
#pragma once

#include "rewriter/inf/InfSyntax.h"
#include "rewriter/report/JobReport.h"
#include "rewriter/rules/InfFacts.h"
#include "rewriter/rules/RewriteRule.h"
#include "rewriter/tables/RewriteStages.h"
#include "rewriter/text/StreamSearch.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DataFiles;
class LineReader;
class LineWriter;

class ModelsRewrite {
public:
    ModelsRewrite(ManufacturerSection& sections, LineWriter& out, DataFiles& data, FileReport& report);

    // Text as it is written: every line end CR LF, in runs cut anywhere but between a CR and
    // the LF after it.
    void Feed(std::string_view text);
    // Every remaining line of in, then the end of the text.
    void Run(LineReader& in);

private:
    // lineFeed: the LF that ends the header line in the run being fed, or null.
    bool OnHeader(std::string_view header, const char* lineFeed);
    // Writes the text up to `to` in the run being fed.
    void WriteUpTo(const char* to);
    // Writes text, through the widening while it is under way.
    void Write(std::string_view text);
    // Whether anything follows the header line of this section.
    bool ActsAfter(std::string_view header) const;
    // The header line has been written up to its line end: what follows it (name lower-cased).
    void AfterHeader(const std::string& name);
    void Insert(std::size_t stage);
    // Whether every models section and every named section has taken its lines.
    bool AllDone() const;

    ManufacturerSection& m_sections;
    LineWriter& m_out;
    DataFiles& m_data;
    FileReport& m_report;
    HeaderFinder m_headers;
    std::vector<bool> m_modelsSizes;  // the sizes of the models sections' names
    std::array<bool, kHeaderInsertions.size()> m_namedDone{};
    bool m_seenModels = false;
    bool m_allDone = false;
    // Present from the line after the first models section's header until the mode is widened.
    std::optional<StreamReplace> m_widen;
    // The run being fed: written up to m_written.
    const char* m_written = nullptr;
    const char* m_runEnd = nullptr;
    // A header whose line goes on in a later run: its name (lower-cased), until its line end is
    // written.
    std::optional<std::string> m_pendingHeader;
};

// The rule for a file whose [Manufacturer] names these models sections.
std::unique_ptr<RewriteRule> MakeModelsRule(ManufacturerSection manufacturer);
