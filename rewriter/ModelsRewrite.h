// The write pass of the models rule (RewriteStages.h): every line goes to out as it comes, in
// pieces, and is tested at its end as an INF line; after the header of a section that an
// insertion of kHeaderInsertions names, the lines of its data file follow.
#pragma once

#include "rewriter/InfSyntax.h"
#include "rewriter/JobReport.h"
#include "rewriter/InfSurvey.h"
#include "rewriter/RewriteStages.h"
#include "rewriter/StreamSearch.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

class DataFiles;
class LineReader;
class LineWriter;

class ModelsRewrite {
public:
    ModelsRewrite(ManufacturerSection& sections, LineWriter& out, DataFiles& data, FileReport& report);

    void Feed(std::string_view piece);
    void EndLine();
    // Every remaining line of in, then the end of the text.
    void Run(LineReader& in);

private:
    void AfterHeader(std::string_view header);
    void Insert(std::size_t stage);

    ManufacturerSection& m_sections;
    LineWriter& m_out;
    DataFiles& m_data;
    FileReport& m_report;
    InfLineScanner m_scan{InfLineScanner::Scope::Entries};
    std::array<bool, kHeaderInsertions.size()> m_namedDone{};
    bool m_seenModels = false;
    // Present from the line after the first models section's header until a line is widened.
    std::optional<StreamReplace> m_widen;
};
