/*
 * Builds the reading that a correct rewrite should give and compares the real one with it, section
 * by section. CheckRewrite reads both files, lets the rule pick the target sections and the one
 * field to widen, and loads each data file once. Each original section is then put together as
 * data lines plus old lines, with the widening applied, and goes to CompareLines. Positions are
 * found in the original's reading, so they must be shifted by the number of data lines before use.
 * Findings gather in one CheckResult, which FormatResult turns into text.
 */
#include "tests/infparse/InfCheck.h"

#include "tests/infparse/InfText.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace infparse {

namespace {

// This name also marks a target as a models section: FirstModelsSection picks its candidates by
// it.
constexpr wchar_t kMfgData[] = L"mfg.dat";
constexpr wchar_t kCrsData[] = L"CRS.dat";
constexpr wchar_t kStringsData[] = L"Strings.dat";
// The trailing blank is part of the match, so a field that ends in "640x480" without it is not a
// candidate.
constexpr std::wstring_view kModeText = L"640x480 ";
constexpr std::wstring_view kModeReplacement = L"1400x1050 640x480 ";
// Past this many differing lines in one section, only their number is reported.
constexpr std::size_t kLinesReported = 12;

struct Target {
    std::size_t section;  // index into the original's sections
    std::wstring dataFile;
};

// Section and line are indexes into the original's reading, before data lines are put in front.
struct ModeField {
    std::size_t section;
    std::size_t line;
    std::size_t field;  // 0: the key, else 1..n
};

std::optional<std::size_t> IndexOf(const InfReading& reading, const std::wstring& name)
{
    for (std::size_t i = 0; i < reading.sections.size(); ++i)
        if (SameSectionName(reading.sections[i].name, name)) return i;
    return std::nullopt;
}

// A section that the original lacks is passed over without a problem. A section already on the
// list keeps its first data file, so no section is ever filled twice, even when two names lead to
// it.
void AddTarget(const InfReading& before, const std::wstring& name, const wchar_t* dataFile,
               std::vector<Target>& targets)
{
    const auto index = IndexOf(before, name);
    if (!index) return;
    for (const auto& target : targets)
        if (target.section == *index) return;
    targets.push_back({*index, dataFile});
}

// The order of calls decides who wins: a models section that is also named Strings keeps mfg.dat,
// because it is added first.
std::vector<Target> ModelsTargets(const InfReading& before)
{
    std::vector<Target> targets;
    for (const auto& name : ModelsSectionNames(before)) AddTarget(before, name, kMfgData, targets);
    AddTarget(before, L"nv_ClearRegistrySwitches", kCrsData, targets);
    AddTarget(before, L"Strings", kStringsData, targets);
    return targets;
}

// The models section whose first header comes first in the file.
std::optional<std::size_t> FirstModelsSection(const std::vector<Target>& targets)
{
    std::optional<std::size_t> first;
    for (const auto& target : targets)
        if (target.dataFile == kMfgData && (!first || target.section < *first)) first = target.section;
    return first;
}

// A line of one field and no equals sign gives that field as its key as well: such a key is
// no text of its own.
bool KeyOfItsOwn(const InfLine& line)
{
    // "foo" alone has key and field 1 both "foo" and gives false; "a = foo" gives true.
    return line.hasKey && !(line.fields.size() == 1 && line.key == line.fields[0]);
}

// Sections before fromSection are not searched. Within a line a key of its own is tried before the
// fields, and field numbers start at 1 because 0 stands for the key.
std::optional<ModeField> FirstModeField(const InfReading& before, std::size_t fromSection)
{
    const auto holds = [](const std::wstring& text) { return text.find(kModeText) != std::wstring::npos; };
    for (std::size_t s = fromSection; s < before.sections.size(); ++s) {
        const auto& lines = before.sections[s].lines;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (KeyOfItsOwn(lines[l]) && holds(lines[l].key)) return ModeField{s, l, 0};
            for (std::size_t f = 0; f < lines[l].fields.size(); ++f)
                if (holds(lines[l].fields[f])) return ModeField{s, l, f + 1};
        }
    }
    return std::nullopt;
}

// The classic stages in section order: mfg.dat into [NVIDIA.Mfg], then the mode, then CRS.dat
// into a later [nv_ClearRegistrySwitches], then Strings.dat into a [Strings] after that.
std::vector<Target> ClassicTargets(const InfReading& before, std::optional<ModeField>* mode)
{
    // Each stage starts only if the one before found its place, so an early return keeps the
    // targets found so far. With [NVIDIA.Mfg] at index 1 and the mode in section 3, a CRS section
    // at index 3 or lower gets nothing, and then Strings gets nothing either. Without [NVIDIA.Mfg]
    // the caller's mode stays untouched.
    std::vector<Target> targets;
    const auto mfg = IndexOf(before, L"NVIDIA.Mfg");
    if (!mfg) return targets;
    targets.push_back({*mfg, kMfgData});
    *mode = FirstModeField(before, *mfg);
    if (!*mode) return targets;
    const auto crs = IndexOf(before, L"nv_ClearRegistrySwitches");
    if (!crs || *crs <= (*mode)->section) return targets;
    targets.push_back({*crs, kCrsData});
    const auto strings = IndexOf(before, L"Strings");
    if (strings && *strings > *crs) targets.push_back({*strings, kStringsData});
    return targets;
}

// "data" gives "data\mfg.dat", "data/" gives "data/mfg.dat", and an empty folder leaves the bare
// name, relative to the current directory.
std::wstring InFolder(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty()) return name;
    const wchar_t last = folder.back();
    return folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + name;
}

// "M 640x480 640x480 " becomes "M 1400x1050 640x480 640x480 ". The replacement contains the
// searched text, so a second call would widen again; callers must pass the old text.
std::wstring Widen(const std::wstring& field)
{
    std::wstring widened = field;
    const auto at = widened.find(kModeText);
    if (at != std::wstring::npos) widened.replace(at, kModeText.size(), kModeReplacement);
    return widened;
}

// Every entry makes Ok() false, so this is for failures only, not for notes.
void Report(CheckResult& result, const std::wstring& section, int line, const std::string& text,
            std::optional<InfLine> expected = std::nullopt, std::optional<InfLine> read = std::nullopt)
{
    result.problems.push_back(Problem{section, line, text, std::move(expected), std::move(read)});
}

// Lines are paired by index, with no attempt to line them up again after a gap. One lost line near
// the top can therefore make all later ones differ, which is why the reports are capped.
void CompareLines(const std::wstring& section, const std::vector<InfLine>& expected,
                  const std::vector<InfLine>& read, const std::string& made, CheckResult& result)
{
    const std::size_t count = std::max(expected.size(), read.size());
    result.lines += count;
    if (expected.size() != read.size()) {
        Report(result, section, -1,
               "reads " + std::to_string(read.size()) + " lines, expected " + std::to_string(expected.size()) + " (" +
                   made + ")");
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const InfLine* e = i < expected.size() ? &expected[i] : nullptr;
        const InfLine* r = i < read.size() ? &read[i] : nullptr;
        if (e && r && *e == *r) continue;
        // Lines past the limit are still counted: with 15 differing lines, 12 are reported and the
        // closing entry says 3 more.
        if (++differing > kLinesReported) continue;
        Report(result, section, static_cast<int>(i),
               "expected " + (e ? FormatLine(*e) : std::string("no line")) + ", read " +
                   (r ? FormatLine(*r) : std::string("no line")),
               e ? std::optional<InfLine>(*e) : std::nullopt, r ? std::optional<InfLine>(*r) : std::nullopt);
    }
    if (differing > kLinesReported)
        Report(result, section, -1, std::to_string(differing - kLinesReported) + " more lines differ");
}

}  // namespace

CheckResult CheckRewrite(Rule rule, const std::wstring& beforePath, const std::wstring& afterPath,
                         const std::wstring& dataFolder)
{
    CheckResult result;
    const InfReading before = ReadInf(beforePath);
    const InfReading after = ReadInf(afterPath);
    if (!before.opened) Report(result, L"", -1, "the original cannot be read: " + Utf8(before.error));
    if (!after.opened) Report(result, L"", -1, "the rewritten file cannot be read: " + Utf8(after.error));
    // Both files are tried before this return, so two unreadable files give two problems.
    if (!result.Ok()) return result;

    std::optional<ModeField> mode;
    std::vector<Target> targets;
    if (rule == Rule::Models) {
        targets = ModelsTargets(before);
        if (const auto first = FirstModelsSection(targets)) mode = FirstModeField(before, *first);
    } else {
        targets = ClassicTargets(before, &mode);
    }

    std::map<std::wstring, std::vector<InfLine>> data;
    for (const auto& target : targets) {
        // Several models sections share mfg.dat, so it is read once and copied for each of them.
        if (data.count(target.dataFile)) continue;
        std::vector<InfLine> lines;
        std::wstring error;
        // Without its data no expected reading can be built, so the check ends here instead of
        // reporting follow-on differences.
        if (!ReadDataLines(InFolder(dataFolder, target.dataFile), afterPath, &lines, &error)) {
            Report(result, L"", -1, Utf8(error));
            return result;
        }
        data[target.dataFile] = std::move(lines);
    }

    // The main loop walks the original's sections and would not notice an added one, so that
    // direction is checked first.
    for (const auto& section : after.sections)
        if (!before.Find(section.name)) Report(result, section.name, -1, "section only in the rewritten file");

    for (std::size_t i = 0; i < before.sections.size(); ++i) {
        const InfSection& original = before.sections[i];
        std::vector<InfLine> expected;
        std::string made = std::to_string(original.lines.size()) + " original lines";
        for (const auto& target : targets) {
            if (target.section != i) continue;
            expected = data[target.dataFile];
            result.insertions.push_back({original.name, target.dataFile, expected.size(), original.lines.size()});
            made = std::to_string(expected.size()) + " lines of " + Utf8(target.dataFile) + " + " + made;
        }
        const std::size_t offset = expected.size();
        expected.insert(expected.end(), original.lines.begin(), original.lines.end());
        if (mode && mode->section == i) {
            InfLine& line = expected[offset + mode->line];
            const bool keyOfItsOwn = KeyOfItsOwn(line);
            // A reference into expected, so the assignment below changes the line that is
            // compared. The old text must be copied into Widening before that.
            std::wstring& field = mode->field == 0 ? line.key : line.fields[mode->field - 1];
            result.widening = Widening{original.name, offset + mode->line, mode->field, field, Widen(field)};
            // On a line of one field without an equals sign the key repeats the field, so both
            // must change. The key is set first, while field still holds the old text; in the
            // other order it would be widened twice.
            if (mode->field != 0 && line.hasKey && !keyOfItsOwn) line.key = Widen(field);
            field = Widen(field);
        }
        const InfSection* rewritten = after.Find(original.name);
        if (!rewritten) {
            Report(result, original.name, -1, "section missing in the rewritten file");
            continue;
        }
        // A missing section has already left the loop, so the figure covers only sections that
        // were compared.
        ++result.sections;
        CompareLines(original.name, expected, rewritten->lines, made, result);
    }
    return result;
}

std::string FormatResult(const CheckResult& result)
{
    std::string out;
    for (const auto& insertion : result.insertions) {
        out += "insert " + Quote(insertion.section) + " " + Utf8(insertion.dataFile) + ": " +
               std::to_string(insertion.dataLines) + " data lines + " + std::to_string(insertion.oldLines) +
               " original lines\n";
    }
    if (result.widening) {
        const Widening& w = *result.widening;
        out += "widen " + Quote(w.section) + " line " + std::to_string(w.line) + " field " + std::to_string(w.field) +
               ": " + Quote(w.before) + " -> " + Quote(w.after) + "\n";
    }
    for (const auto& problem : result.problems) {
        out += "problem: ";
        if (!problem.section.empty()) {
            out += "section " + Quote(problem.section);
            // Line -1 means the whole section, so no number is printed; problems about the files
            // as a whole have no section part either.
            if (problem.line >= 0) out += " line " + std::to_string(problem.line);
            out += ": ";
        }
        out += problem.text + "\n";
    }
    // The closing line is written even without findings, for instance "checked 3 sections, 12
    // lines: ok".
    out += "checked " + std::to_string(result.sections) + " sections, " + std::to_string(result.lines) + " lines: " +
           (result.Ok() ? std::string("ok") : std::to_string(result.problems.size()) + " problems") + "\n";
    return out;
}

}  // namespace infparse
