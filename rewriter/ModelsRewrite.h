// The models rules of RewriteStages.h: the first pass that finds the models sections of a file,
// and the rewrite that inserts the data files after the section headers.
#pragma once

#include "rewriter/InfSyntax.h"
#include "rewriter/JobReport.h"
#include "rewriter/StreamSearch.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class LineReader;
class LineWriter;

// What the first pass found: only the names, never the file's text.
struct ModelsSections {
    // A file that names more models sections than this is no driver package: its rewrite fails
    // and the file stays as it was (this bounds the memory a file can make the pass take).
    static constexpr std::size_t kMaxSections = 4096;

    bool hasManufacturer = false;
    // The models sections that [Manufacturer] names, lower-cased, each with whether its header
    // has taken the lines of mfg.dat yet.
    std::unordered_map<std::string, bool> names;
};

// Reads the whole text from its start for [Manufacturer] and the models sections it names.
// The first line is left out unless it is kept in the rewrite. Afterwards the reader stands
// after the first line again. False when reading failed or the file names too many sections.
bool FindModelsSections(LineReader& in, bool firstLineKept, ModelsSections& found);

// Writes the lines of a data file to the output; returns how many it wrote.
using DataFileInserter = std::function<std::size_t(std::string_view name)>;

// The write pass: each line goes to out as it comes, in pieces, and is tested at its end.
class ModelsRewrite {
public:
    ModelsRewrite(ModelsSections& sections, LineWriter& out, DataFileInserter insert, FileReport& report);

    void Feed(std::string_view piece);
    void EndLine();
    // Every remaining line of in, then the end of the text.
    void Run(LineReader& in);

private:
    void AfterHeader(std::string_view header);
    void Insert(std::string_view dataFile);

    ModelsSections& m_sections;
    LineWriter& m_out;
    DataFileInserter m_insert;
    FileReport& m_report;
    InfLineScanner m_scan{InfLineScanner::Scope::Entries};
    std::array<bool, kHeaderInsertions.size()> m_namedDone{};
    bool m_seenModels = false;
    // Present from the line after the first models section's header until a line is widened.
    std::optional<StreamReplace> m_widen;
};
