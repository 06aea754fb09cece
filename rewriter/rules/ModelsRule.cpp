#include "rewriter/rules/ModelsRule.h"

#include "platform/platform.h"
#include "rewriter/rules/DataFiles.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/text/LineWriter.h"
#include "rewriter/text/PathText.h"
#include "rewriter/tables/RewriteStages.h"

#include <cstring>

ModelsRewrite::ModelsRewrite(ManufacturerSection& sections, LineWriter& out, DataFiles& data, FileReport& report)
    : m_sections(sections),
      m_out(out),
      m_data(data),
      m_report(report),
      m_headers([this](std::string_view header, const char*, const char* lineFeed) { return OnHeader(header, lineFeed); })
{
    for (const auto& models : m_sections.models) {
        if (m_modelsSizes.size() <= models.first.size()) m_modelsSizes.resize(models.first.size() + 1, false);
        m_modelsSizes[models.first.size()] = true;
    }
}

void ModelsRewrite::Feed(std::string_view text)
{
    m_written = text.data();
    m_runEnd = text.data() + text.size();
    if (m_pendingHeader) {
        const auto* lf = platform::FindByte(m_written, '\n', text.size());
        WriteUpTo(lf ? lf + 1 : m_runEnd);
        if (lf) {
            const std::string name = std::move(*m_pendingHeader);
            m_pendingHeader.reset();
            AfterHeader(name);
        }
    }
    // The rest of a pending header's line holds no other header.
    m_headers.Feed(text);
    WriteUpTo(m_runEnd);
}

void ModelsRewrite::Run(LineReader& in)
{
    if (m_sections.placesKnown) {
        // The reading before the write found the headers that take lines: the text between them
        // is only copied, no header looked for again.
        const auto write = [this](std::string_view text) { Write(text); };
        for (const auto& place : m_sections.places) {
            if (m_allDone) break;
            // A header in the first line has been seen by Feed.
            if (place.afterBracket < in.Offset()) continue;
            in.CopyUpTo(place.afterBracket, write);
            in.CopyRestOfLine(write);
            AfterHeader(place.name);
        }
        in.CopyToEnd(write);
    } else {
        in.CopyToEnd([&](std::string_view text) { Feed(text); });
    }
    if (m_widen) m_widen->EndLine(m_out);
}

bool ModelsRewrite::OnHeader(std::string_view header, const char* lineFeed)
{
    // Once every insertion has been made, no header is looked for any more.
    if (m_allDone) return false;
    // The text goes on in runs as long as possible: it is cut only where something follows a
    // header line. (A widening under way needs no cut: its marker never holds a line end.)
    if (!ActsAfter(header)) return true;
    std::string name = ToLowerCopy(std::string(header));
    if (!lineFeed) {
        m_pendingHeader.emplace(std::move(name));
        return true;
    }
    WriteUpTo(lineFeed + 1);
    AfterHeader(name);
    return true;
}

bool ModelsRewrite::ActsAfter(std::string_view header) const
{
    for (std::size_t i = 0; i < kHeaderInsertions.size(); ++i) {
        const HeaderInsertion& rule = kHeaderInsertions[i];
        if (rule.kind == SectionKind::Models) {
            // Lowering keeps a name's size: a header of another size than every models section
            // is none of them.
            const std::size_t size = header.size();
            if (size >= m_modelsSizes.size() || !m_modelsSizes[size]) continue;
            const auto models = m_sections.models.find(ToLowerCopy(std::string(header)));
            if (models != m_sections.models.end() && (!m_seenModels || !models->second)) return true;
        } else if (!m_namedDone[i] && EqualsIgnoringAsciiCase(header, rule.section)) {
            return true;
        }
    }
    return false;
}

void ModelsRewrite::WriteUpTo(const char* to)
{
    if (to <= m_written) return;
    const std::string_view text(m_written, static_cast<std::size_t>(to - m_written));
    m_written = to;
    Write(text);
}

void ModelsRewrite::Write(std::string_view text)
{
    if (!m_widen) {
        m_out.Write(text);
        return;
    }
    // The marker holds no line end, so the text may reach it in runs of several lines.
    m_widen->Feed(text, m_out);
    if (m_widen->Replaced()) {
        m_report.stagesDone[kWidenStage] = true;
        m_widen.reset();
    }
}

void ModelsRewrite::AfterHeader(const std::string& name)
{
    // What the widening held back belongs before anything inserted.
    if (m_widen) m_widen->EndLine(m_out);
    for (std::size_t i = 0; i < kHeaderInsertions.size(); ++i) {
        const HeaderInsertion& rule = kHeaderInsertions[i];
        if (rule.kind == SectionKind::Models) {
            const auto models = m_sections.models.find(name);
            if (models == m_sections.models.end()) continue;
            if (!m_seenModels) {
                // The mode is widened in a line after this one.
                m_seenModels = true;
                m_widen.emplace(kStages[kWidenStage].marker, kStages[kWidenStage].replacement);
            }
            if (models->second) continue;
            models->second = true;
        } else {
            if (m_namedDone[i] || !EqualsIgnoringAsciiCase(name, rule.section)) continue;
            m_namedDone[i] = true;
        }
        Insert(rule.stage);
    }
    m_allDone = AllDone();
}

bool ModelsRewrite::AllDone() const
{
    for (const auto& models : m_sections.models)
        if (!models.second) return false;
    for (std::size_t i = 0; i < kHeaderInsertions.size(); ++i)
        if (kHeaderInsertions[i].kind == SectionKind::Named && !m_namedDone[i]) return false;
    return true;
}

void ModelsRewrite::Insert(std::size_t stage)
{
    m_report.linesInserted += m_data.Append(stage, m_out, m_report);
    m_report.stagesDone[stage] = true;
    ++m_report.insertions;
}

namespace {

class ModelsRule final : public RewriteRule {
public:
    explicit ModelsRule(ManufacturerSection manufacturer) : m_manufacturer(std::move(manufacturer)) {}

    RuleKind Kind() const override { return RuleKind::Models; }

    bool Write(LineReader& in, const FirstLine& first, LineWriter& out, DataFiles& data, FileReport& report) override
    {
        report.hasManufacturer = m_manufacturer.present;
        ModelsRewrite rewrite(m_manufacturer, out, data, report);
        if (!first.Pass(in, [&](std::string_view piece) { rewrite.Feed(piece); })) return false;
        if (first.keep) rewrite.Feed(kLineEnd);
        rewrite.Run(in);
        return true;
    }

private:
    ManufacturerSection m_manufacturer;
};

}  // namespace

std::unique_ptr<RewriteRule> MakeModelsRule(ManufacturerSection manufacturer)
{
    return std::make_unique<ModelsRule>(std::move(manufacturer));
}
