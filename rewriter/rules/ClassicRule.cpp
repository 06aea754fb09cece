#include "rewriter/rules/ClassicRule.h"

#include "rewriter/inf/InfSyntax.h"
#include "rewriter/rules/DataFiles.h"
#include "rewriter/tables/RewriteStages.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/LineWriter.h"

namespace {

// The classic stages hand the INF file's text over in runs of whole lines (see LineReader's
// Copy functions); write takes each run, the marker or its replacement, as it is to be written.

// A stage's copy: the text up to the first occurrence of the marker, then `written` in its place
// (the marker itself for an InsertDataFile stage, its replacement for a WidenOnce stage), then
// the rest of its line. False when the text ends without the marker (all of it copied).
template <class Write>
bool CopyThroughMarkerLine(LineReader& in, Write& write, std::string_view marker, std::string_view written)
{
    if (!in.CopyUntil(marker, write)) return false;
    write(written);
    in.CopyRestOfLine(write);
    return true;
}

class ClassicRule final : public RewriteRule {
public:
    RuleKind Kind() const override { return RuleKind::Classic; }

    bool Write(LineReader& in, const FirstLine& first, LineWriter& out, DataFiles& data, FileReport& report) override
    {
        // Every line of the INF file's own text is also looked at on its way for the header of
        // [Manufacturer], so that the report can tell the file has one. What is written does
        // not depend on it.
        HeaderWatch manufacturer(kManufacturerSection);
        if (!first.Pass(in, [&](std::string_view piece) {
                out.Write(piece);
                manufacturer.Feed(piece);
            }))
            return false;
        if (first.keep) {
            out.WriteLineEnd();
            manufacturer.EndLine();
        }
        const auto write = [&](std::string_view text) {
            out.Write(text);
            manufacturer.Feed(text);
        };
        RunStages(in, write, out, data, report);
        report.hasManufacturer = manufacturer.Seen();
        return true;
    }

private:
    template <class Write>
    static void RunStages(LineReader& in, Write& write, LineWriter& out, DataFiles& data, FileReport& report)
    {
        for (std::size_t i = 0; i < kStageCount; ++i) {
            const RewriteStage& stage = kStages[i];
            switch (stage.kind) {
            case StageKind::InsertDataFile:
                report.stagesDone[i] = CopyThroughMarkerLine(in, write, stage.marker, stage.marker);
                if (report.stagesDone[i]) {
                    report.linesInserted += data.Append(i, out, report);
                    ++report.insertions;
                }
                break;
            case StageKind::WidenOnce:
                report.stagesDone[i] = CopyThroughMarkerLine(in, write, stage.marker, stage.replacement);
                break;
            }
            // The text has ended inside this stage: every later one reads nothing.
            if (!report.stagesDone[i]) return;
        }
        in.CopyToEnd(write);
    }
};

}  // namespace

std::unique_ptr<RewriteRule> MakeClassicRule()
{
    return std::make_unique<ClassicRule>();
}
