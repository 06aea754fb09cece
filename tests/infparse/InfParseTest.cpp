// Rewrites proven on what the system's INF parser reads (setupapi, here Wine's): the current
// packages of tests/data/current against their expected rewrites, broken rewrites that the
// check must catch, the real program's rewrite of the same packages (models and classic mode)
// and of the classic fixtures, and the inf-dump tool itself.
// Where Wine's parser reads differently from what Windows is expected to read, the test says
// so and checks Wine's reading.
#include "rewriter/report/Messages.h"
#include "tests/infparse/InfCheck.h"
#include "tests/infparse/InfOffer.h"
#include "tests/infparse/InfReading.h"
#include "tests/infparse/InfText.h"
#include "tests/cli/Json.h"
#include "tests/support/Process.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace inf_parse_test {
namespace {

using infparse::CheckResult;
using infparse::InfLine;
using infparse::Rule;
using testfiles::TempDir;

std::wstring Wide(const std::string& text)
{
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string Ansi(const std::wstring& text)
{
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string ansi(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &ansi[0], n, nullptr, nullptr);
    return ansi;
}

std::wstring Upper(std::wstring text)
{
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::string SourcePath(const std::string& relative)
{
    return testfiles::Join(testfiles::HostPath(TESSALY_SOURCE_DIR), relative);
}

std::string CurrentPath(const std::string& relative) { return SourcePath("tests/data/current/" + relative); }

std::set<std::wstring> ProblemSections(const std::vector<infparse::Problem>& problems)
{
    std::set<std::wstring> sections;
    for (const auto& problem : problems) sections.insert(problem.section);
    return sections;
}

std::set<std::wstring> InsertedSections(const CheckResult& result)
{
    std::set<std::wstring> sections;
    for (const auto& insertion : result.insertions) sections.insert(insertion.section);
    return sections;
}

std::string Describe(const std::set<std::wstring>& names)
{
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : " ") + infparse::Quote(name);
    return "{" + out + "}";
}

// A line that Wine's parser reads differently from Windows: which line, and the value that
// Wine gives for one of its fields (0: the key).
struct WineReading {
    std::wstring section;
    int line;
    std::size_t field;
    std::wstring value;
};

bool IsWineReading(const infparse::Problem& problem, const std::vector<WineReading>& wine)
{
    for (const auto& w : wine) {
        if (problem.section != w.section || problem.line != w.line || !problem.read) continue;
        const InfLine& read = *problem.read;
        const std::wstring* value = w.field == 0 ? &read.key
                                    : w.field <= read.fields.size() ? &read.fields[w.field - 1]
                                                                    : nullptr;
        if (value && *value == w.value) return true;
    }
    return false;
}

std::vector<infparse::Problem> WithoutWineReadings(const std::vector<infparse::Problem>& problems,
                                                   const std::vector<WineReading>& wine)
{
    std::vector<infparse::Problem> rest;
    for (const auto& problem : problems)
        if (!IsWineReading(problem, wine)) rest.push_back(problem);
    return rest;
}

// An unterminated quote ends at the line end; under Wine 8 the CR of a CR LF line end stays in
// the value, an LF-only line gives none. Windows is expected to end the value at the line end
// without the CR (not verified here). So an LF-only file with an unterminated quote, rewritten
// with CR LF line ends, reads one value differently under Wine: every line that uses that
// string through %strkey% shows it.
const std::wstring kOpenQuoteUnderWine = L"Notebook display adapter 1C8D, second board\r";
const std::vector<WineReading> kNotebookWineReadings = {
    {L"nvidia_devices.ntamd64.10.0", 4, 0, kOpenQuoteUnderWine},
    {L"NVIDIA_DEVICES.NTAMD64.10.0...17763", 3, 0, kOpenQuoteUnderWine},
    {L"strings", 5, 1, kOpenQuoteUnderWine},
};
// The same lines after the classic rewrite, which inserts nothing here but writes CR LF too.
const std::vector<WineReading> kNotebookWineReadingsClassic = {
    {L"nvidia_devices.ntamd64.10.0", 1, 0, kOpenQuoteUnderWine},
    {L"NVIDIA_DEVICES.NTAMD64.10.0...17763", 0, 0, kOpenQuoteUnderWine},
    {L"strings", 2, 1, kOpenQuoteUnderWine},
};

// A value the original must read as, to show that its encoding was read as such.
struct Reads {
    std::wstring section;
    std::size_t line;
    std::size_t field;
    std::wstring value;
};

// The field that the models rule widens: where it is in the rewritten reading.
struct Widened {
    std::wstring section;
    std::size_t line;
    std::size_t field;  // 0: the key
};

struct Package {
    const char* name;  // test name
    const char* file;  // below tests/data/current/: <package>/before/<file> and <package>/expected/<file>
    std::set<std::wstring> inserted;  // sections that read as data lines + original lines
    Reads reads;
    std::vector<WineReading> wine;         // after the models rewrite
    std::optional<Widened> widened;
    std::vector<WineReading> wineClassic;  // after the classic rewrite
};

std::string Before(const Package& p)
{
    const std::string file = p.file;
    return CurrentPath(file.substr(0, file.find('/')) + "/before" + file.substr(file.find('/')));
}

std::string Expected(const Package& p)
{
    const std::string file = p.file;
    return CurrentPath(file.substr(0, file.find('/')) + "/expected" + file.substr(file.find('/')));
}

const std::string kProgram = "program";  // below tests/data/current: mfg.dat, CRS.dat, Strings.dat

const Package kPackages[] = {
    // CP932 text, CR LF; three decorations of which one is absent and one split in two; an
    // empty models section (a comment only); [Strings] with a comment on its header;
    // [Strings.0411]; a continued line; a mode list after the models sections, widened.
    {"desktop", "desktop/nv_dispi.inf",
     {L"NVIDIA_Devices.NTamd64.10.0", L"NVIDIA_Devices.NTamd64.10.0...16299", L"NVIDIA_Devices.NTamd64.10.0...17134",
      L"nv_ClearRegistrySwitches", L"Strings"},
     {L"Strings.0411", 0, 1, L"ディスプレイ アダプター 1B80"},
     {},
     Widened{L"nv_Modes_AddReg", 0, 5},
     {}},
    // LF only; headers in other case than [Manufacturer] names them; the undecorated base
    // section; a continued models line; an unterminated quote; no [nv_ClearRegistrySwitches].
    {"notebook_lf", "notebook/nvami.inf",
     {L"NVIDIA_Devices", L"nvidia_devices.ntamd64.10.0", L"NVIDIA_DEVICES.NTAMD64.10.0...17763", L"strings"},
     {L"nvidia_devices.ntamd64.10.0", 1, 2, L"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_00021025"},
     kNotebookWineReadings,
     std::nullopt,
     kNotebookWineReadingsClassic},
    // UTF-16 LE with byte-order mark; comments after headers (after blanks and after a tab);
    // a truly empty models section; [Strings.0411] in Japanese.
    {"workstation_utf16", "workstation/nvwsi.inf",
     {L"NVIDIA_WS.NTamd64.10.0", L"NVIDIA_WS.NTamd64.10.0...22000", L"NVIDIA_WS.NTarm64.10.0",
      L"nv_ClearRegistrySwitches", L"Strings"},
     {L"Strings.0411", 0, 1, L"ワークステーション アダプター 1EB8"},
     {},
     std::nullopt,
     {}},
    // Two [Manufacturer] lines, one naming an undecorated section; [Manufacturer] after the
    // models sections; [Strings] before [nv_ClearRegistrySwitches]; "[Strings]" in comments.
    {"hybrid", "hybrid/nv_hybrid.inf",
     {L"NVIDIA_Legacy", L"NVIDIA_Devices.NTamd64.10.0", L"Strings", L"nv_ClearRegistrySwitches"},
     {L"Manufacturer", 1, 1, L"NVIDIA_Legacy"},
     {},
     std::nullopt,
     {}},
    // The package's second INF file: another class, a models section named like a string key.
    {"hybrid_audio", "hybrid/nvhdmi.inf",
     {L"NVIDIA.NTamd64", L"Strings"},
     {L"NVIDIA.NTamd64", 0, 0, L"Audio over the display connector"},
     {},
     std::nullopt,
     {}},
};

void PrintTo(const Package& p, std::ostream* os) { *os << p.file; }

// The check found nothing but the lines stated as read differently under Wine, and each of
// those is still seen: a fixed Wine shows here.
void ExpectOnlyWineReadings(const CheckResult& result, const std::vector<WineReading>& wine)
{
    EXPECT_TRUE(WithoutWineReadings(result.problems, wine).empty()) << infparse::FormatResult(result);
    for (const auto& w : wine) {
        bool seen = false;
        for (const auto& problem : result.problems) seen = seen || IsWineReading(problem, {w});
        EXPECT_TRUE(seen) << "no longer read differently under Wine: " << infparse::Quote(w.section) << " line "
                          << w.line << "\n"
                          << infparse::FormatResult(result);
    }
}

void ExpectWidening(const CheckResult& result, const std::optional<Widened>& widened)
{
    ASSERT_EQ(result.widening.has_value(), widened.has_value()) << infparse::FormatResult(result);
    if (!widened) return;
    EXPECT_EQ(infparse::Quote(result.widening->section), infparse::Quote(widened->section));
    EXPECT_EQ(result.widening->line, widened->line);
    EXPECT_EQ(result.widening->field, widened->field);
}

class CurrentPackages : public ::testing::TestWithParam<Package> {};

// The hand-written expected rewrites satisfy the models rule on the parser's reading; the
// same check proves the real program's output (CliOverCurrentPackages below).
TEST_P(CurrentPackages, ExpectedRewriteReadsAsDataLinesThenOriginalLines)
{
    const Package& p = GetParam();
    const auto before = infparse::ReadInf(Wide(Before(p)));
    ASSERT_TRUE(before.opened) << infparse::Utf8(before.error);
    const auto* probe = before.Find(p.reads.section);
    ASSERT_NE(probe, nullptr) << infparse::FormatSections(before);
    ASSERT_LT(p.reads.line, probe->lines.size());
    const InfLine& line = probe->lines[p.reads.line];
    const std::wstring& value = p.reads.field == 0 ? line.key : line.fields.at(p.reads.field - 1);
    EXPECT_EQ(infparse::Quote(value), infparse::Quote(p.reads.value));

    const CheckResult result =
        infparse::CheckRewrite(Rule::Models, Wide(Before(p)), Wide(Expected(p)), Wide(CurrentPath(kProgram)));
    EXPECT_EQ(Describe(InsertedSections(result)), Describe(p.inserted)) << infparse::FormatResult(result);
    ExpectOnlyWineReadings(result, p.wine);
    ExpectWidening(result, p.widened);
    EXPECT_EQ(result.sections, before.sections.size()) << infparse::FormatResult(result);
}

INSTANTIATE_TEST_SUITE_P(InfParse, CurrentPackages, ::testing::ValuesIn(kPackages),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Broken rewrites: each is an expected rewrite with one plausible fault, which the check must
// report in exactly the sections named.

// The lines of a text file of CR LF lines, in ANSI or UTF-16 LE with a byte-order mark.
struct TextLines {
    bool utf16 = false;
    std::vector<std::wstring> lines;

    static TextLines Load(const std::string& path)
    {
        const auto bytes = testfiles::ReadFile(path);
        if (!bytes) throw std::runtime_error("cannot read " + path);
        TextLines text;
        std::wstring wide;
        if (bytes->compare(0, 2, "\xFF\xFE") == 0) {
            text.utf16 = true;
            for (std::size_t i = 2; i + 1 < bytes->size(); i += 2)
                wide += static_cast<wchar_t>(static_cast<unsigned char>((*bytes)[i]) |
                                             static_cast<unsigned char>((*bytes)[i + 1]) << 8);
        } else {
            wide = Wide(*bytes);
        }
        for (std::size_t at = 0; at < wide.size();) {
            const auto end = wide.find(L"\r\n", at);
            if (end == std::wstring::npos) throw std::runtime_error(path + " does not end with CR LF");
            text.lines.push_back(wide.substr(at, end - at));
            at = end + 2;
        }
        if (text.Bytes() != *bytes) throw std::runtime_error(path + " does not come back byte for byte");
        return text;
    }

    std::string Bytes() const
    {
        std::wstring wide;
        for (const auto& line : lines) wide += line + L"\r\n";
        if (!utf16) return Ansi(wide);
        std::string bytes = "\xFF\xFE";
        for (wchar_t c : wide) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>((c >> 8) & 0xFF);
        }
        return bytes;
    }

    std::size_t Find(const std::wstring& line, std::size_t from = 0) const
    {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i] == line) return i;
        throw std::runtime_error("line not found: " + Ansi(line));
    }

    void InsertAfter(std::size_t index, const std::vector<std::wstring>& inserted)
    {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, inserted.begin(), inserted.end());
    }

    void Erase(std::size_t index, std::size_t count)
    {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index),
                    lines.begin() + static_cast<std::ptrdiff_t>(index + count));
    }
};

std::vector<std::wstring> DataLines(const std::string& name)
{
    return TextLines::Load(CurrentPath(kProgram + "/" + name)).lines;
}

struct Broken {
    const char* name;
    const Package* package;
    std::function<void(TextLines&)> fault;
    std::set<std::wstring> sections;  // the sections the check must report, and only these
};

const Package& kDesktop = kPackages[0];
const std::wstring kWidenedModes = L"HKR,, NV_Modes, %REG_SZ%, \"{*}S 1400x1050 640x480 800x600 1024x768=1;\"";
const Package& kNotebook = kPackages[1];
const Package& kWorkstation = kPackages[2];
const Package& kHybrid = kPackages[3];
const Package& kHybridAudio = kPackages[4];

const Broken kBroken[] = {
    {"OneDataLineMissing", &kDesktop,
     [](TextLines& t) { t.Erase(t.Find(L"[NVIDIA_Devices.NTamd64.10.0]") + 3, 1); },
     {L"NVIDIA_Devices.NTamd64.10.0"}},
    {"DataLinesAfterTheOriginalLines", &kDesktop,
     [](TextLines& t) {
         const auto header = t.Find(L"[NVIDIA_Devices.NTamd64.10.0]");
         t.Erase(header + 1, 3);
         t.InsertAfter(header + 2, DataLines("mfg.dat"));
     },
     {L"NVIDIA_Devices.NTamd64.10.0"}},
    {"SplitSectionGetsDataAtBothHeaders", &kDesktop,
     [](TextLines& t) {
         const auto first = t.Find(L"[NVIDIA_Devices.NTamd64.10.0...16299]");
         t.InsertAfter(t.Find(L"[NVIDIA_Devices.NTamd64.10.0...16299]", first + 1), DataLines("mfg.dat"));
     },
     {L"NVIDIA_Devices.NTamd64.10.0...16299"}},
    {"EmptyModelsSectionLeftOut", &kDesktop,
     [](TextLines& t) { t.Erase(t.Find(L"[NVIDIA_Devices.NTamd64.10.0...17134]") + 1, 3); },
     {L"NVIDIA_Devices.NTamd64.10.0...17134"}},
    {"LocalizedStringsGetStringsDat", &kDesktop,
     [](TextLines& t) { t.InsertAfter(t.Find(L"[Strings.0411]"), DataLines("Strings.dat")); },
     {L"Strings.0411"}},
    {"SwitchesLeftOut", &kDesktop,
     [](TextLines& t) { t.Erase(t.Find(L"[nv_ClearRegistrySwitches]") + 1, 2); },
     {L"nv_ClearRegistrySwitches"}},
    {"InstallSectionGetsModels", &kDesktop,
     [](TextLines& t) { t.InsertAfter(t.Find(L"[Section003]"), DataLines("mfg.dat")); },
     {L"Section003"}},
    // The mode list as the hand-written files first had it: a models rewrite without the widening.
    {"ModeLeftAsItWas", &kDesktop,
     [](TextLines& t) {
         auto& line = t.lines[t.Find(kWidenedModes)];
         line.erase(line.find(L"1400x1050 "), 10);
     },
     {L"nv_Modes_AddReg"}},
    {"ModeWidenedTwice", &kDesktop,
     [](TextLines& t) {
         auto& line = t.lines[t.Find(kWidenedModes)];
         line.replace(line.find(L"640x480 "), 8, L"1400x1050 640x480 ");
     },
     {L"nv_Modes_AddReg"}},
    // Beside the three lines that Wine reads differently in this package.
    {"HeaderInOtherCaseNotMatched", &kNotebook,
     [](TextLines& t) { t.Erase(t.Find(L"[nvidia_devices.ntamd64.10.0]") + 1, 3); },
     {L"nvidia_devices.ntamd64.10.0"}},
    {"HeaderWithCommentNotMatched", &kWorkstation,
     [](TextLines& t) { t.Erase(t.Find(L"[NVIDIA_WS.NTamd64.10.0...22000]\t; newer builds") + 1, 3); },
     {L"NVIDIA_WS.NTamd64.10.0...22000"}},
    // A UTF-16 file that gets its data lines as 8-bit bytes: each pair of bytes becomes one
    // unit, so the line ends go and the lines run together.
    {"Utf16FileGetsEightBitDataLines", &kWorkstation,
     [](TextLines& t) {
         const auto header = t.Find(L"[NVIDIA_WS.NTarm64.10.0]");
         t.Erase(header + 1, 3);
         std::string bytes;
         for (const auto& line : DataLines("mfg.dat")) bytes += Ansi(line) + "\r\n";
         if (bytes.size() % 2) bytes += ' ';
         std::wstring units;
         for (std::size_t i = 0; i < bytes.size(); i += 2)
             units += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
         t.InsertAfter(header, {units});
     },
     {L"NVIDIA_WS.NTarm64.10.0"}},
    {"CommentMentioningStringsTakenForTheHeader", &kHybrid,
     [](TextLines& t) {
         const auto strings = t.Find(L"[Strings]");
         t.Erase(strings + 1, 3);
         t.InsertAfter(t.Find(L"; [Strings] in a comment is no header"), DataLines("Strings.dat"));
     },
     {L"NVIDIA_Devices.NTamd64.10.0", L"Strings"}},
    {"AbsentModelsSectionCreated", &kHybridAudio,
     [](TextLines& t) {
         t.lines.push_back(L"[NVIDIA]");
         for (const auto& line : DataLines("mfg.dat")) t.lines.push_back(line);
     },
     {L"NVIDIA"}},
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name << " in " << b.package->file; }

class BrokenRewrites : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenRewrites, AreReportedInTheirSections)
{
    const Broken& b = GetParam();
    TextLines text = TextLines::Load(Expected(*b.package));
    b.fault(text);
    TempDir dir;
    const std::string after = dir / "after.inf";
    testfiles::WriteFile(after, text.Bytes());

    const CheckResult result =
        infparse::CheckRewrite(Rule::Models, Wide(Before(*b.package)), Wide(after), Wide(CurrentPath(kProgram)));
    const auto problems = WithoutWineReadings(result.problems, b.package->wine);
    EXPECT_EQ(Describe(ProblemSections(problems)), Describe(b.sections)) << infparse::FormatResult(result);
}

INSTANTIATE_TEST_SUITE_P(InfParse, BrokenRewrites, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The models rule's widening as the check reads it, on small files: which field it expects
// widened, and that a rewrite that widens elsewhere or not at all is reported.

TEST(InfParseModelsWidening, FirstFieldFromTheFirstModelsSectionOn)
{
    const std::string head = "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\nMaker = Alpha\r\n";
    struct Case {
        const char* name;
        std::string before;  // after the head; the rewrite adds "m = 1" after [Alpha] itself
        std::string after;
        std::set<std::wstring> problems;
        std::optional<Widened> widened;
    };
    const Case cases[] = {
        // A mode before the first models section stays; the first after it is widened.
        {"FromTheModelsSectionOn", "[Pre]\r\nx = \"640x480 a\"\r\n[Alpha]\r\nd = 1\r\n[Post]\r\ny = \"640x480 b\"\r\n",
         "[Pre]\r\nx = \"640x480 a\"\r\n[Alpha]\r\nm = 1\r\nd = 1\r\n[Post]\r\ny = \"1400x1050 640x480 b\"\r\n", {},
         Widened{L"Post", 0, 1}},
        {"LeftAsItWas", "[Alpha]\r\n[Post]\r\ny = \"640x480 b\"\r\n", "[Alpha]\r\nm = 1\r\n[Post]\r\ny = \"640x480 b\"\r\n",
         {L"Post"}, Widened{L"Post", 0, 1}},
        // Widened where it stood before the models section.
        {"WidenedBeforeTheModelsSection", "[Pre]\r\nx = \"640x480 a\"\r\n[Alpha]\r\n",
         "[Pre]\r\nx = \"1400x1050 640x480 a\"\r\n[Alpha]\r\nm = 1\r\n", {L"Pre"}, std::nullopt},
        // In the models section itself, after its data lines; only the first field of the line.
        {"InTheModelsSection", "[Alpha]\r\nd = \"640x480 \", \"640x480 \"\r\n",
         "[Alpha]\r\nm = 1\r\nd = \"1400x1050 640x480 \", \"640x480 \"\r\n", {}, Widened{L"Alpha", 1, 1}},
        {"SecondFieldWidened", "[Alpha]\r\nd = \"640x480 \", \"640x480 \"\r\n",
         "[Alpha]\r\nm = 1\r\nd = \"640x480 \", \"1400x1050 640x480 \"\r\n", {L"Alpha"}, Widened{L"Alpha", 1, 1}},
        // A key of its own comes first in its line.
        {"InTheKey", "[Alpha]\r\n\"640x480 k\" = \"640x480 v\"\r\n",
         "[Alpha]\r\nm = 1\r\n\"1400x1050 640x480 k\" = \"640x480 v\"\r\n", {}, Widened{L"Alpha", 1, 0}},
        // A line of one field and no equals sign: that field, read as the key too.
        {"OneFieldLine", "[Alpha]\r\n\"640x480 800x600\"\r\n", "[Alpha]\r\nm = 1\r\n\"1400x1050 640x480 800x600\"\r\n", {},
         Widened{L"Alpha", 1, 1}},
        // No models section present: nothing to widen.
        {"NoModelsSection", "[Beta]\r\nx = \"640x480 \"\r\n", "[Beta]\r\nx = \"640x480 \"\r\n", {}, std::nullopt},
        {"NoModelsSectionButWidened", "[Beta]\r\nx = \"640x480 \"\r\n", "[Beta]\r\nx = \"1400x1050 640x480 \"\r\n",
         {L"Beta"}, std::nullopt},
    };
    TempDir dir;
    testfiles::WriteDataFiles(dir.Path(), {std::string("m = 1\r\n"), std::nullopt, std::nullopt});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::WriteFile(dir / "before.inf", head + c.before);
        testfiles::WriteFile(dir / "after.inf", head + c.after);
        const CheckResult result =
            infparse::CheckRewrite(Rule::Models, Wide(dir / "before.inf"), Wide(dir / "after.inf"), Wide(dir.Path()));
        EXPECT_EQ(Describe(ProblemSections(result.problems)), Describe(c.problems)) << infparse::FormatResult(result);
        ExpectWidening(result, c.widened);
    }
}

// ---------------------------------------------------------------------------------------------
// How the parser reads headers and strings, as far as the models rule depends on it.

InfLine Line(std::wstring key, std::vector<std::wstring> fields)
{
    return InfLine{true, std::move(key), std::move(fields)};
}

infparse::InfReading ReadText(const TempDir& dir, const std::string& bytes)
{
    const std::string path = dir / "probe.inf";
    testfiles::WriteFile(path, bytes);
    return infparse::ReadInf(Wide(path));
}

const std::string kVersion = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";

TEST(InfParseReading, SectionHeaders)
{
    struct Case {
        const char* header;
        std::wstring section;  // the name the section is found under
        std::wstring spelled;  // as the parser spells it
    };
    const Case cases[] = {
        {"[Strings]", L"Strings", L"Strings"},
        {"[strings]", L"Strings", L"strings"},
        {"[Strings] ; comment", L"Strings", L"Strings"},
        {"[Strings]\t; comment", L"Strings", L"Strings"},
        {"   [Strings]   ", L"Strings", L"Strings"},
        // Blanks inside the brackets belong to the name, so this is not [Strings] (as Wine 8
        // reads it; not verified on Windows here).
        {"[ Strings ]", L" Strings ", L" Strings "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto reading = ReadText(dir, kVersion + c.header + "\r\nk = v\r\n");
        ASSERT_TRUE(reading.opened) << c.header;
        const auto* section = reading.Find(c.section);
        ASSERT_NE(section, nullptr) << c.header << "\n" << infparse::FormatSections(reading);
        EXPECT_EQ(infparse::Quote(section->name), infparse::Quote(c.spelled)) << c.header;
        EXPECT_EQ(section->lines.size(), 1u) << c.header;
        if (c.section != L"Strings") {
            EXPECT_EQ(reading.Find(L"Strings"), nullptr) << c.header;
        }
    }
}

TEST(InfParseReading, SplitSectionReadsAsOneInFileOrder)
{
    TempDir dir;
    const auto reading = ReadText(dir, kVersion + "[Models]\r\na = 1\r\n[Other]\r\nb = 2\r\n[MODELS]\r\nc = 3\r\n");
    ASSERT_TRUE(reading.opened);
    const auto* models = reading.Find(L"models");
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(models->name, L"Models");
    ASSERT_EQ(models->lines.size(), 2u);
    EXPECT_TRUE(models->lines[0] == Line(L"a", {L"1"}));
    EXPECT_TRUE(models->lines[1] == Line(L"c", {L"3"}));
    EXPECT_EQ(reading.sections.size(), 3u);
}

TEST(InfParseReading, UnterminatedQuoteUnderWine)
{
    // See kOpenQuoteUnderWine: Wine keeps the CR of a CR LF line end in the value.
    struct Case {
        const char* lineEnd;
        std::wstring value;
    };
    for (const Case& c : {Case{"\n", L"open"}, Case{"\r\n", L"open\r"}}) {
        TempDir dir;
        const std::string e = c.lineEnd;
        const auto reading = ReadText(dir, kVersion + "[Strings]" + e + "Q = \"open" + e + "Next = x" + e);
        ASSERT_TRUE(reading.opened);
        const auto* strings = reading.Find(L"Strings");
        ASSERT_NE(strings, nullptr);
        ASSERT_EQ(strings->lines.size(), 2u) << infparse::FormatSections(reading);
        EXPECT_EQ(infparse::FormatLine(strings->lines[0]), infparse::FormatLine(Line(L"Q", {c.value})));
        EXPECT_EQ(infparse::FormatLine(strings->lines[1]), infparse::FormatLine(Line(L"Next", {L"x"})));
    }
}

TEST(InfParseReading, LocalizedStringsUnderWine)
{
    // The test prefix runs with a Japanese locale. Windows is expected to take %strkey% values
    // from [Strings.0411] there (the locale-specific Strings section of an international INF
    // file); Wine 8 takes them from [Strings] whatever the locale. The check does not depend
    // on it: the original, the rewrite and the data lines are all read the same way.
    ASSERT_EQ(PRIMARYLANGID(::GetUserDefaultLangID()), LANG_JAPANESE);
    const auto reading = infparse::ReadInf(Wide(Before(kDesktop)));
    ASSERT_TRUE(reading.opened);
    const auto* models = reading.Find(L"NVIDIA_Devices.NTamd64.10.0");
    ASSERT_NE(models, nullptr);
    ASSERT_FALSE(models->lines.empty());
    EXPECT_EQ(infparse::Quote(models->lines[0].key), infparse::Quote(L"Display adapter 1B80"));
}

TEST(InfParseReading, DataLinesResolveStringsOfTheirContext)
{
    // mfg.dat names its devices by %strkey% tokens that only the rewritten file's [Strings]
    // defines, and CRS.dat uses the package's own %REG_DWORD%.
    std::vector<InfLine> lines;
    std::wstring error;
    ASSERT_TRUE(infparse::ReadDataLines(Wide(CurrentPath(kProgram + "/CRS.dat")), Wide(Expected(kDesktop)), &lines,
                                        &error))
        << infparse::Utf8(error);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(infparse::FormatLine(lines[0]),
              "- = \"HKR\", \"\", \"RMDisableGpuASPMFlags\", \"0x00010001\", \"0\"");
    ASSERT_TRUE(infparse::ReadDataLines(Wide(CurrentPath(kProgram + "/mfg.dat")), Wide(Expected(kWorkstation)),
                                        &lines, &error))
        << infparse::Utf8(error);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(infparse::FormatLine(lines[2]),
              "\"Display adapter 1C20 (added)\" = \"Section002\", \"PCI\\\\VEN_10DE&DEV_1C20\"");
}

// ---------------------------------------------------------------------------------------------
// What a file offers a machine: the models section each [Manufacturer] entry takes, and the
// install section and description of each line.

infparse::TargetMachine Machine(const wchar_t* architecture, unsigned major, unsigned minor, unsigned build)
{
    infparse::TargetMachine machine;
    machine.architecture = architecture;
    machine.major = major;
    machine.minor = minor;
    machine.build = build;
    return machine;
}

const infparse::TargetMachine kWindows10 = Machine(L"amd64", 10, 0, 19045);
const infparse::TargetMachine kWindows10Build15063 = Machine(L"amd64", 10, 0, 15063);
const infparse::TargetMachine kWindowsXP = Machine(L"x86", 5, 1, 2600);

TEST(InfParseOffers, DecorationTakenForTheMachine)
{
    infparse::TargetMachine server = kWindows10;
    server.productType = 3;
    struct Case {
        const char* name;
        std::vector<std::wstring> decorations;
        infparse::TargetMachine machine;
        std::optional<std::size_t> taken;
    };
    const Case cases[] = {
        {"HighestBuildNotAboveTheMachine", {L"NTamd64.10.0", L"NTamd64.10.0...16299"}, kWindows10, 1},
        {"OlderBuildTakesTheUndatedOne", {L"NTamd64.10.0", L"NTamd64.10.0...16299"}, kWindows10Build15063, 0},
        {"OrderDoesNotMatter", {L"NTamd64.10.0...16299", L"NTamd64.10.0"}, kWindows10, 0},
        {"BuildAboveTheMachine", {L"NTamd64.10.0...22000"}, kWindows10, std::nullopt},
        {"HigherVersionFirst", {L"NTamd64.10.0", L"NTamd64.6.1"}, kWindows10, 0},
        {"VersionAboveTheMachine", {L"NTamd64.10.1"}, kWindows10, std::nullopt},
        {"ArchitectureInAnyCase", {L"ntAMD64.10.0"}, kWindows10, 0},
        {"OtherArchitectures", {L"NTx86.10.0", L"NTarm64.10.0"}, kWindows10, std::nullopt},
        // Without an architecture a decoration is for x86 only.
        {"NoArchitectureOn64Bit", {L"NT", L"NT.10.0"}, kWindows10, std::nullopt},
        {"NoArchitectureOnX86", {L"NTamd64", L"NT.5.1"}, kWindowsXP, 1},
        {"ProductTypeOfAServer", {L"NTamd64.10.0.3"}, kWindows10, std::nullopt},
        {"ProductTypeMatched", {L"NTamd64.10.0.3", L"NTamd64.10.0.1"}, server, 0},
        {"ProductTypeBeforeNone", {L"NTamd64.10.0", L"NTamd64.10.0.1"}, kWindows10, 1},
        {"SuiteTheMachineLacks", {L"NTamd64.10.0.1.0x2"}, kWindows10, std::nullopt},
        {"SuiteTheMachineHas", {L"NTamd64.10.0.1.0x100"}, kWindows10, 0},
        {"NotADecoration", {L"Win10", L"NTamd64.ten", L"NTamd64.10.0.1.0x100.19041.1"}, kWindows10, std::nullopt},
        {"None", {}, kWindows10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(infparse::ChooseDecoration(c.decorations, c.machine), c.taken);
    }
}

TEST(InfParseOffers, InstallSectionAndDescriptionOfEachLine)
{
    TempDir dir;
    const std::string path = dir / "offers.inf";
    testfiles::WriteFile(path, kVersion +
                                   "[Manufacturer]\r\n%Maker% = Models, NTamd64.10.0, NTx86\r\n"
                                   "[Models.NTx86]\r\n%Dev.A% = InstA, X\\OLD\r\n"
                                   "[Models.NTamd64.10.0]\r\n"
                                   "%Dev.A% = InstA, PCI\\VEN_1234&DEV_0001, PCI\\CC_0300\r\n"
                                   "%Dev.B% = InstB, PCI\\VEN_1234&DEV_0002\r\n"
                                   "%Dev.C% = InstC, PCI\\VEN_1234&DEV_0003\r\n"
                                   "%Undefined% = InstA, PCI\\VEN_1234&DEV_0004\r\n"
                                   "\"Fan 100%% speed\" = InstA, PCI\\VEN_1234&DEV_0005\r\n"
                                   "[InstA]\r\nx = 1\r\n[InstB]\r\n[InstB.NT]\r\n[InstB.NTx86]\r\n[InstB.NTamd64]\r\ny = 2\r\n"
                                   "[Strings]\r\nMaker = \"Maker\"\r\nDev.A = \"Device A\"\r\nDev.B = \"Device B\"\r\n"
                                   "Dev.C = \"Device C\"\r\n");
    const auto reading = infparse::ReadOffers(Wide(path), kWindows10);
    ASSERT_TRUE(reading.opened) << infparse::Utf8(reading.error);
    EXPECT_EQ(infparse::FormatOffers(reading, kWindows10),
              "machine \"amd64\" 10.0 product 1 suites 0x100 build 19045\n"
              "manufacturer \"Maker\" takes \"Models.NTamd64.10.0\" present 5\n"
              "offer \"Models.NTamd64.10.0\" line 0 description \"Device A\" install \"InstA\" -> \"InstA\" present "
              "ids \"PCI\\\\VEN_1234&DEV_0001\", \"PCI\\\\CC_0300\"\n"
              // The decorated section for this machine's platform, before .NT and the bare name.
              "offer \"Models.NTamd64.10.0\" line 1 description \"Device B\" install \"InstB\" -> \"InstB.NTamd64\" "
              "present ids \"PCI\\\\VEN_1234&DEV_0002\"\n"
              // No such section in any form.
              "offer \"Models.NTamd64.10.0\" line 2 description \"Device C\" install \"InstC\" -> \"InstC\" absent "
              "ids \"PCI\\\\VEN_1234&DEV_0003\"\n"
              // A token that no string defines is left as it stands.
              "offer \"Models.NTamd64.10.0\" line 3 description \"%Undefined%\" unresolved install \"InstA\" -> "
              "\"InstA\" present ids \"PCI\\\\VEN_1234&DEV_0004\"\n"
              "offer \"Models.NTamd64.10.0\" line 4 description \"Fan 100% speed\" install \"InstA\" -> \"InstA\" "
              "present ids \"PCI\\\\VEN_1234&DEV_0005\"\n");

    // Ids are looked up without regard to case, compatible ids too; the hardware ids are
    // those of field 2.
    const auto byCompatibleId = reading.OffersOf(L"pci\\cc_0300");
    ASSERT_EQ(byCompatibleId.size(), 1u);
    EXPECT_EQ(byCompatibleId[0]->line, 0u);
    EXPECT_EQ(reading.OffersOf(L"X\\OLD").size(), 0u);
    EXPECT_EQ(reading.HardwareIds(),
              (std::set<std::wstring>{L"PCI\\VEN_1234&DEV_0001", L"PCI\\VEN_1234&DEV_0002", L"PCI\\VEN_1234&DEV_0003",
                                      L"PCI\\VEN_1234&DEV_0004", L"PCI\\VEN_1234&DEV_0005"}));

    // An x86 machine takes the x86 models section. Windows is expected to pick InstB.NTx86
    // for it; Wine 8 ignores the platform asked for and picks by this program's, x86-64.
    const auto x86 = infparse::ReadOffers(Wide(path), kWindowsXP);
    ASSERT_TRUE(x86.opened);
    ASSERT_EQ(x86.models.size(), 1u);
    EXPECT_EQ(x86.models[0].section, L"Models.NTx86");
    ASSERT_EQ(x86.offers.size(), 1u);
    EXPECT_EQ(x86.offers[0].ids, std::vector<std::wstring>{L"X\\OLD"});
    TempDir other;
    testfiles::WriteFile(other / "b.inf", kVersion +
                                               "[Manufacturer]\r\nMaker = Models, NTx86\r\n"
                                               "[Models.NTx86]\r\nB = InstB, X\\B\r\n"
                                               "[InstB.NTx86]\r\n[InstB.NTamd64]\r\n");
    const auto platform = infparse::ReadOffers(Wide(other / "b.inf"), kWindowsXP);
    ASSERT_EQ(platform.offers.size(), 1u);
    EXPECT_EQ(platform.offers[0].actualInstallSection, L"InstB.NTamd64") << "Wine now honours the platform asked for";
}

// A models section that the file names but lacks, and a file without [Manufacturer].
TEST(InfParseOffers, NothingOffered)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"ModelsSectionAbsent", "[Manufacturer]\r\nMaker = Models, NTamd64\r\n[Models]\r\nA = InstA, X\\A\r\n",
         "manufacturer \"Maker\" takes \"Models.NTamd64\" absent\n"},
        {"UndecoratedOnly", "[Manufacturer]\r\nMaker = Models\r\n[Models]\r\nA = InstA, X\\A\r\n",
         "manufacturer \"Maker\" takes none\n"},
        {"NoManufacturer", "[Models.NTamd64]\r\nA = InstA, X\\A\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testfiles::WriteFile(dir / "x.inf", kVersion + c.text + "[InstA]\r\n");
        const auto reading = infparse::ReadOffers(Wide(dir / "x.inf"), kWindows10);
        ASSERT_TRUE(reading.opened);
        EXPECT_EQ(infparse::FormatOffers(reading, kWindows10),
                  "machine \"amd64\" 10.0 product 1 suites 0x100 build 19045\n" + c.expected);
        EXPECT_TRUE(reading.offers.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The classic rewrite of the real program, proven on the parser's reading.

struct ClassicCase {
    const char* name;
    const char* inf;          // below the source folder
    const char* dataFolder;   // below the source folder
    std::wstring widenedSection;
    std::size_t widenedField;
};

void PrintTo(const ClassicCase& c, std::ostream* os) { *os << c.inf; }

class ClassicRewrite : public ::testing::TestWithParam<ClassicCase> {};

// The three data files of dataFolder (below the source folder).
testfiles::DataFiles SourceDataFiles(const std::string& dataFolder)
{
    const testfiles::DataFiles data = testfiles::ReadDataFiles(SourcePath(dataFolder));
    if (!data.mfg || !data.crs || !data.strings) throw std::runtime_error("a data file of " + dataFolder + " is missing");
    return data;
}

// A copy of the real tessaly-cli.exe in a program folder of its own, with the three data files
// of dataFolder beside it.
class InstalledCli : public testfiles::ProgramFolder {
public:
    explicit InstalledCli(const std::string& dataFolder)
        : ProgramFolder(SourceDataFiles(dataFolder), TESSALY_CLI_EXE, "tessaly-cli.exe")
    {
    }
};

TEST_P(ClassicRewrite, ReadsAsDataLinesThenOriginalLinesWithTheModeWidened)
{
    const ClassicCase& c = GetParam();
    TempDir root;
    const InstalledCli cli(c.dataFolder);
    const auto original = testfiles::ReadFile(SourcePath(c.inf));
    ASSERT_TRUE(original);
    testfiles::WriteFile(root / "package/display.inf", *original);

    // By default: a file with [NVIDIA.Mfg] takes the classic rule, and its lines, even though
    // these data files name install sections that it lacks.
    const auto run = testfiles::RunProcess(cli.Program(), {root / "package"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::wstring before = Wide(SourcePath(c.inf));
    const std::wstring after = Wide(root / "package/display.inf");
    const std::wstring data = Wide(cli.Path());
    const CheckResult result = infparse::CheckRewrite(Rule::Classic, before, after, data);
    EXPECT_TRUE(result.Ok()) << infparse::FormatResult(result);
    EXPECT_EQ(Describe(InsertedSections(result)),
              Describe({L"NVIDIA.Mfg", L"nv_ClearRegistrySwitches", L"Strings"}));
    ASSERT_TRUE(result.widening) << infparse::FormatResult(result);
    EXPECT_EQ(result.widening->section, c.widenedSection);
    EXPECT_EQ(result.widening->field, c.widenedField);

    // The same check fails when the mode is left as it was, or when a data line is missing.
    // (Byte edits: realistic.inf holds UTF-8 text that is no valid text of the ANSI code page.)
    const auto rewritten = testfiles::ReadFile(root / "package/display.inf");
    ASSERT_TRUE(rewritten);
    std::string unwidened = *rewritten;
    unwidened.erase(unwidened.find("1400x1050 640x480 "), 10);
    testfiles::WriteFile(root / "unwidened.inf", unwidened);
    const auto unwidenedResult = infparse::CheckRewrite(Rule::Classic, before, Wide(root / "unwidened.inf"), data);
    EXPECT_EQ(Describe(ProblemSections(unwidenedResult.problems)), Describe({c.widenedSection}))
        << infparse::FormatResult(unwidenedResult);

    std::string lineMissing = *rewritten;
    const auto strings = lineMissing.find("\r\n[Strings]\r\n") + 13;
    lineMissing.erase(strings, lineMissing.find("\r\n", strings) + 2 - strings);
    testfiles::WriteFile(root / "line-missing.inf", lineMissing);
    const auto missingResult = infparse::CheckRewrite(Rule::Classic, before, Wide(root / "line-missing.inf"), data);
    EXPECT_EQ(Describe(ProblemSections(missingResult.problems)), Describe({L"Strings"}))
        << infparse::FormatResult(missingResult);
}

const ClassicCase kClassic[] = {
    {"RealisticInf", "tests/data/realistic.inf", "tests/data/current/program", L"nv4_SoftwareDeviceSettings", 5},
    {"DemoPackage", "demo/display.inf", "demo", L"nv_Modes", 5},
};

INSTANTIATE_TEST_SUITE_P(InfParse, ClassicRewrite, ::testing::ValuesIn(kClassic),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The real tessaly-cli over the current packages. With --models, every file must come out as
// its expected file and read, on the parser's reading, as the models rule says; the inserted
// models lines name install sections that these files lack, and the program says so. With
// --rule classic the classic rules find no [NVIDIA.Mfg] here: every section must read as
// before, and the program names each file as one that received no data-file line and suggests
// the other rules.

struct CliPackage {
    const char* folder;  // below tests/data/current
    std::vector<const Package*> files;
    const char* received;  // the second summary line in models mode, after "<folder>: "
    const char* warned;    // the line on the inserted models lines in models mode, after "<folder>: "
};

void PrintTo(const CliPackage& p, std::ostream* os) { *os << p.folder; }

const CliPackage kCliPackages[] = {
    {"desktop", {&kDesktop},
     "mfg.dat inserted into 1, mode 1400x1050 added to 1, CRS.dat inserted into 1, Strings.dat inserted into 1",
     "3 inserted models lines in 1 file do not install cleanly (see --verbose)"},
    {"notebook", {&kNotebook},
     "mfg.dat inserted into 1, mode 1400x1050 added to 0, CRS.dat inserted into 0, Strings.dat inserted into 1",
     "3 inserted models lines in 1 file do not install cleanly (see --verbose)"},
    {"workstation", {&kWorkstation},
     "mfg.dat inserted into 1, mode 1400x1050 added to 0, CRS.dat inserted into 1, Strings.dat inserted into 1",
     "3 inserted models lines in 1 file do not install cleanly (see --verbose)"},
    {"hybrid", {&kHybrid, &kHybridAudio},
     "mfg.dat inserted into 2, mode 1400x1050 added to 0, CRS.dat inserted into 1, Strings.dat inserted into 2",
     "6 inserted models lines in 2 files do not install cleanly (see --verbose)"},
};

std::string FileName(const Package& p)
{
    const std::string file = p.file;
    return file.substr(file.find('/') + 1);
}

// What the program printed, line by line (the console stream is in text mode).
std::vector<std::string> OutputLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// Physical lines of an ANSI or UTF-16 LE text: line feeds, and a last line without one.
std::size_t PhysicalLines(const std::string& bytes)
{
    const bool utf16 = bytes.compare(0, 2, "\xFF\xFE") == 0;
    const std::size_t step = utf16 ? 2 : 1;
    std::size_t lines = 0;
    bool open = false;
    for (std::size_t i = utf16 ? 2 : 0; i + step <= bytes.size(); i += step) {
        const bool lineFeed = bytes[i] == '\n' && (!utf16 || bytes[i + 1] == '\0');
        lines += lineFeed ? 1 : 0;
        open = !lineFeed;
    }
    return lines + (open ? 1 : 0);
}

// The figures of one package, summed over its files.
struct Figures {
    std::size_t files = 0;
    std::size_t modelsNamed = 0, modelsPresent = 0;
    std::size_t sectionsReceived = 0;
    std::map<std::wstring, std::size_t> dataLines;  // by data file
    std::size_t physicalLinesAdded = 0;  // by the rewrite, the signature line left out
    std::size_t sectionsChecked = 0, linesChecked = 0;
};

class CliOverCurrentPackages : public ::testing::TestWithParam<CliPackage> {
protected:
    // root/<folder> holding a copy of each file's before/.
    std::string CopyPackage(const std::string& folder)
    {
        for (const Package* file : GetParam().files) {
            const auto bytes = testfiles::ReadFile(Before(*file));
            if (!bytes) throw std::runtime_error("cannot read " + Before(*file));
            testfiles::WriteFile(root / (folder + "/" + FileName(*file)), *bytes);
        }
        return root / folder;
    }

    TempDir root;
    const InstalledCli cli{"tests/data/current/" + kProgram};
    const std::string& program = cli.Program();
    const std::wstring data = Wide(cli.Path());
};

std::string InfFiles(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " INF file: " : " INF files: ") + std::to_string(n) + " rewritten";
}

TEST_P(CliOverCurrentPackages, ModelsModeGivesTheExpectedFilesAndTheParserSeesEveryInsertion)
{
    const CliPackage& p = GetParam();
    const std::string folder = CopyPackage("models");
    const auto run = testfiles::RunProcess(program, {"--models", folder});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // The message, the summary and the line on the inserted models lines (mfg.dat names
    // Section001 and Section002, which none of these files has), and no file named as one that
    // received no line.
    EXPECT_EQ(OutputLines(run.out),
              (std::vector<std::string>{std::string(kMsgCompleted),
                                        folder + ": " + InfFiles(p.files.size()) +
                                            ", 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
                                        folder + ": " + p.received + "; absent data files: none",
                                        folder + ": " + p.warned}));

    Figures figures;
    for (const Package* file : p.files) {
        SCOPED_TRACE(file->file);
        const std::string after = folder + "\\" + FileName(*file);
        const auto expected = testfiles::ReadFile(Expected(*file));
        ASSERT_TRUE(expected);
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, after, *expected);

        const CheckResult result = infparse::CheckRewrite(Rule::Models, Wide(Before(*file)), Wide(after), data);
        EXPECT_EQ(Describe(InsertedSections(result)), Describe(file->inserted)) << infparse::FormatResult(result);
        ExpectOnlyWineReadings(result, file->wine);
        ExpectWidening(result, file->widened);
        const auto before = infparse::ReadInf(Wide(Before(*file)));
        EXPECT_EQ(result.sections, before.sections.size()) << infparse::FormatResult(result);

        // The parser reads as many data lines as the rewrite added lines of text.
        const auto beforeBytes = testfiles::ReadFile(Before(*file));
        const auto afterBytes = testfiles::ReadFile(after);
        ASSERT_TRUE(beforeBytes && afterBytes);
        const std::size_t added = PhysicalLines(*afterBytes) - 1 - PhysicalLines(*beforeBytes);
        std::size_t dataLines = 0;
        for (const auto& insertion : result.insertions) dataLines += insertion.dataLines;
        EXPECT_EQ(dataLines, added);

        ++figures.files;
        for (const auto& name : infparse::ModelsSectionNames(before)) {
            ++figures.modelsNamed;
            figures.modelsPresent += before.Find(name) ? 1 : 0;
        }
        figures.sectionsReceived += result.insertions.size();
        for (const auto& insertion : result.insertions) figures.dataLines[insertion.dataFile] += insertion.dataLines;
        figures.physicalLinesAdded += added;
        figures.sectionsChecked += result.sections;
        figures.linesChecked += result.lines;
    }
    const auto lines = [&](const wchar_t* dataFile) {
        const auto at = figures.dataLines.find(dataFile);
        return std::to_string(at == figures.dataLines.end() ? 0 : at->second);
    };
    std::cout << "figures " << p.folder << ": files " << figures.files << ", models sections named "
              << figures.modelsNamed << ", present " << figures.modelsPresent << ", sections that received lines "
              << figures.sectionsReceived << ", lines inserted mfg.dat " << lines(L"mfg.dat") << " CRS.dat "
              << lines(L"CRS.dat") << " Strings.dat " << lines(L"Strings.dat") << " (text lines added "
              << figures.physicalLinesAdded << "), parser checked " << figures.sectionsChecked << " sections, "
              << figures.linesChecked << " lines\n";
}

TEST_P(CliOverCurrentPackages, ClassicModeInsertsNothingAndSuggestsModels)
{
    const CliPackage& p = GetParam();
    const std::string folder = CopyPackage("classic");
    const auto run = testfiles::RunProcess(program, {"--rule", "classic", folder});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    const std::size_t n = p.files.size();
    std::vector<std::string> expected = {
        std::string(kMsgCompleted),
        folder + ": " + InfFiles(n) + ", 0 already rewritten, 0 left as they were, 0 failed, 0 not reached",
        folder + ": mfg.dat inserted into 0, mode 1400x1050 added to 0, CRS.dat inserted into 0, "
                 "Strings.dat inserted into 0; absent data files: none",
        folder + ": " + std::to_string(n) + " rewritten file" + (n == 1 ? "" : "s") +
            " received no line of mfg.dat, CRS.dat or Strings.dat:"};
    std::vector<std::string> named;
    for (const Package* file : p.files) named.push_back("  " + folder + "\\" + FileName(*file));
    std::sort(named.begin(), named.end());
    expected.insert(expected.end(), named.begin(), named.end());
    expected.push_back(folder + ": " + std::to_string(n) + " of them " + (n == 1 ? "has" : "have") +
                       " a [Manufacturer] section: with --rule auto or --rule models, mfg.dat goes after the "
                       "models sections it names");
    auto printed = OutputLines(run.out);
    // The files in the order the scan found them.
    if (printed.size() == expected.size()) std::sort(printed.begin() + 4, printed.begin() + 4 + n);
    EXPECT_EQ(printed, expected);

    for (const Package* file : p.files) {
        SCOPED_TRACE(file->file);
        const std::string after = folder + "\\" + FileName(*file);
        const CheckResult result = infparse::CheckRewrite(Rule::Classic, Wide(Before(*file)), Wide(after), data);
        EXPECT_TRUE(result.insertions.empty()) << infparse::FormatResult(result);
        EXPECT_FALSE(result.widening) << infparse::FormatResult(result);
        ExpectOnlyWineReadings(result, file->wineClassic);
        const auto before = infparse::ReadInf(Wide(Before(*file)));
        EXPECT_EQ(result.sections, before.sections.size()) << infparse::FormatResult(result);
        EXPECT_EQ(before.Find(L"NVIDIA.Mfg"), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(InfParse, CliOverCurrentPackages, ::testing::ValuesIn(kCliPackages),
                         [](const auto& info) { return std::string(info.param.folder); });

// ---------------------------------------------------------------------------------------------
// The real tessaly-cli over whole packages (tests/data/packages, see the README there), proven
// on what each INF file offers a machine before and after the job.

const std::string kRealistic = "tests/data/packages/";

bool IsInf(const std::string& path)
{
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (auto& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == ".inf";
}

using testfiles::ChangedEntries;

// The --json report of one job.
json::Value JsonReport(const testfiles::ProcessResult& run)
{
    return json::DocumentOf(run.out, run.err);
}

// The entry of files[] whose path ends in the relative path (with the system's separators).
const json::Value& JsonFile(const json::Value& report, const std::string& relative)
{
    std::string ending = "\\" + relative;
    std::replace(ending.begin(), ending.end(), '/', '\\');
    for (const auto& file : report["files"].items) {
        const std::string& path = file["path"].text;
        if (path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
            return file;
    }
    throw std::runtime_error("no file " + relative + " in the report");
}

std::vector<std::string> Texts(const json::Value& array)
{
    std::vector<std::string> texts;
    for (const auto& item : array.items) texts.push_back(item.text);
    return texts;
}

// A package of tests/data/packages copied below root, and tessaly-cli in a program folder with
// the data files of one of the package's folders.
class PackageRun {
public:
    PackageRun(const std::string& package, const std::string& dataFolder)
        : m_package(package),
          m_cli(kRealistic + package + "/" + dataFolder),
          m_before(testfiles::Tree(SourcePath(kRealistic + package + "/before")))
    {
        for (const auto& [relative, bytes] : m_before) {
            if (relative.back() == '/')
                testfiles::MakeDirs(m_root / ("package/" + relative));
            else
                testfiles::WriteFile(m_root / ("package/" + relative), bytes);
        }
    }

    const std::string& Program() const { return m_cli.Program(); }
    std::string Folder() const { return m_root / "package"; }
    std::wstring Data() const { return Wide(m_cli.Path()); }
    // Every entry of the package as it was, with its bytes.
    const std::map<std::string, std::string>& Before() const { return m_before; }
    std::map<std::string, std::string> After() const { return testfiles::Tree(Folder()); }
    std::string BeforePath(const std::string& relative) const
    {
        return SourcePath(kRealistic + m_package + "/before/" + relative);
    }
    std::string AfterPath(const std::string& relative) const { return m_root / ("package/" + relative); }
    std::vector<std::string> InfFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : m_before)
            if (IsInf(entry.first)) files.push_back(entry.first);
        return files;
    }

    testfiles::ProcessResult Run(std::vector<std::string> options) const
    {
        options.push_back(Folder());
        return testfiles::RunProcess(m_cli.Program(), options);
    }

private:
    std::string m_package;
    TempDir m_root;
    InstalledCli m_cli;
    std::map<std::string, std::string> m_before;
};

// An id that mfg.dat adds and what the display file must offer for it on every machine.
struct AddedId {
    std::wstring id;
    std::size_t line;           // in the models section taken
    std::wstring install;       // as the models line names it
    std::wstring actual;        // as setupapi picks it
    std::wstring description;   // from Strings.dat
};

const std::string kDisplay = "Display.Driver/nvdsk.inf";
const std::string kAudio = "HDAudio/nvhda.inf";
const std::string kUcsi = "UCSI/nvucx.inf";

const AddedId kAddedIds[] = {
    {L"PCI\\VEN_10DE&DEV_1C81", 0, L"Section045", L"Section045", L"Desktop display adapter 1C81 (added)"},
    {L"PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3FE217AA", 1, L"Section047", L"Section047.NTamd64",
     L"Notebook display adapter 1C8D, board 3FE2 (added)"},
    {L"PCI\\VEN_10DE&DEV_1F91&SUBSYS_8A2B103C", 2, L"Section047", L"Section047.NTamd64",
     L"Notebook display adapter 1F91, board 8A2B (added)"},
};

// The models section the display file's machines take: each has mfg.dat's lines first.
struct DisplayMachine {
    infparse::TargetMachine machine;
    std::wstring section;
};
const DisplayMachine kDisplayMachines[] = {
    {kWindows10, L"NVIDIA_Devices.NTamd64.10.0...16299"},
    {kWindows10Build15063, L"NVIDIA_Devices.NTamd64.10.0"},
};

std::set<std::wstring> UpperIds(const std::vector<std::wstring>& ids)
{
    std::set<std::wstring> upper;
    for (const auto& id : ids) upper.insert(Upper(id));
    return upper;
}

std::string Describe(const infparse::OfferReading& reading, const infparse::TargetMachine& machine)
{
    return reading.opened ? infparse::FormatOffers(reading, machine) : infparse::Utf8(reading.error);
}

// The rewritten display file offers every id it offered and the added ones, each from the
// install section its line names, which the file holds, under the description of Strings.dat;
// the original offers none of the added ids. On every machine the file serves.
void ExpectDisplayOffersTheAddedIds(const std::string& before, const std::string& after)
{
    std::vector<std::wstring> added;
    for (const auto& a : kAddedIds) added.push_back(a.id);
    for (const auto& m : kDisplayMachines) {
        SCOPED_TRACE("build " + std::to_string(m.machine.build));
        const auto original = infparse::ReadOffers(Wide(before), m.machine);
        const auto rewritten = infparse::ReadOffers(Wide(after), m.machine);
        ASSERT_TRUE(original.opened && rewritten.opened) << infparse::Utf8(original.error + rewritten.error);
        for (const auto& a : kAddedIds) {
            SCOPED_TRACE(infparse::Utf8(a.id));
            EXPECT_TRUE(original.OffersOf(a.id).empty()) << Describe(original, m.machine);
            const auto offers = rewritten.OffersOf(a.id);
            ASSERT_EQ(offers.size(), 1u) << Describe(rewritten, m.machine);
            const infparse::Offer& offer = *offers[0];
            EXPECT_EQ(offer.modelsSection, m.section);
            EXPECT_EQ(offer.line, a.line);
            EXPECT_EQ(offer.ids, std::vector<std::wstring>{a.id});
            EXPECT_EQ(offer.installSection, a.install);
            EXPECT_EQ(offer.actualInstallSection, a.actual);
            EXPECT_TRUE(offer.installSectionPresent) << infparse::FormatOffer(offer);
            EXPECT_EQ(infparse::Quote(offer.description), infparse::Quote(a.description));
        }
        std::set<std::wstring> expected = original.HardwareIds();
        const auto addedUpper = UpperIds(added);
        expected.insert(addedUpper.begin(), addedUpper.end());
        EXPECT_EQ(Describe(rewritten.HardwareIds()), Describe(expected));
        for (const auto& offer : rewritten.offers) {
            EXPECT_TRUE(offer.installSectionPresent) << infparse::FormatOffer(offer);
            EXPECT_FALSE(offer.DescriptionUnresolved()) << infparse::FormatOffer(offer);
        }
    }
}

// One line per INF file of what the parser reads after the job, for the closing figures.
void PrintFigures(const char* run, const PackageRun& package, const infparse::TargetMachine& machine)
{
    std::cout << "figures " << run << " (machine " << Ansi(machine.architecture) << " " << machine.major << "."
              << machine.minor << "." << machine.build << "):\n";
    for (const auto& file : package.InfFiles()) {
        const auto before = testfiles::ReadFile(package.BeforePath(file));
        const auto after = testfiles::ReadFile(package.AfterPath(file));
        const auto original = infparse::ReadOffers(Wide(package.BeforePath(file)), machine);
        const auto rewritten = infparse::ReadOffers(Wide(package.AfterPath(file)), machine);
        std::cout << "  " << file << ": " << (before == after ? "unchanged" : "rewritten") << ", "
                  << (before && after ? std::to_string(static_cast<long long>(after->size()) -
                                                       static_cast<long long>(before->size()))
                                      : std::string("?"))
                  << " bytes more; offers " << original.offers.size() << " -> " << rewritten.offers.size() << "\n";
        for (const auto& choice : rewritten.models)
            std::cout << "    takes " << infparse::Utf8(choice.section.empty() ? L"none" : choice.section) << "\n";
        for (const auto& offer : rewritten.offers) {
            bool old = false;
            for (const auto& id : offer.ids) old = old || !original.OffersOf(id).empty();
            if (!old) std::cout << "    new " << infparse::FormatOffer(offer) << "\n";
        }
    }
}

// What the job's report says of one inserted models line (the line of mfg.dat) and what the
// parser must read for the id it names: the description resolved when the string is defined,
// the install section present.
struct LineVerdict {
    std::size_t line;  // in mfg.dat, from 1
    std::wstring id;
    bool stringDefined;
    std::vector<std::string> malformedIds;
};

void ExpectChecksAgreeWithTheParser(const json::Value& file, const std::vector<LineVerdict>& verdicts,
                                    const std::string& rewritten)
{
    const auto offers = infparse::ReadOffers(Wide(rewritten), kWindows10);
    ASSERT_TRUE(offers.opened) << infparse::Utf8(offers.error);
    const auto& checks = file["checks"].items;
    ASSERT_EQ(checks.size(), verdicts.size()) << "checks of " << file["path"].text;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const LineVerdict& v = verdicts[i];
        SCOPED_TRACE("mfg.dat line " + std::to_string(v.line));
        EXPECT_EQ(checks[i]["line"].number, static_cast<double>(v.line));
        EXPECT_TRUE(checks[i]["section_present"].boolean);
        EXPECT_EQ(checks[i]["string_defined"].boolean, v.stringDefined);
        EXPECT_EQ(Texts(checks[i]["malformed_ids"]), v.malformedIds);
        const auto found = offers.OffersOf(v.id);
        ASSERT_EQ(found.size(), 1u) << Describe(offers, kWindows10);
        EXPECT_TRUE(found[0]->installSectionPresent) << infparse::FormatOffer(*found[0]);
        EXPECT_EQ(found[0]->DescriptionUnresolved(), !v.stringDefined) << infparse::FormatOffer(*found[0]);
    }
}

TEST(RealisticPackages, DefaultRunGivesTheDisplayFileTheAddedIdsAndLeavesTheOtherFilesAlone)
{
    const PackageRun package("desktop", "program");
    const auto run = package.Run({"--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    // Only the display file changed; the audio and UCSI files and every catalog are as they were.
    EXPECT_EQ(ChangedEntries(package.Before(), package.After()), std::vector<std::string>{kDisplay});

    // The report: the display file took the models rule, each of its inserted lines checked as
    // the parser reads it, its catalog named; the others left with their reason.
    const json::Value report = JsonReport(run);
    EXPECT_EQ(report["result"].text, "completed");
    EXPECT_EQ(report["rule"].text, "auto");
    const json::Value& display = JsonFile(report, kDisplay);
    EXPECT_EQ(display["fate"].text, "rewritten");
    EXPECT_EQ(display["rule"].text, "models");
    EXPECT_EQ(Texts(display["catalogs"]), std::vector<std::string>{"nvdsk.cat"});
    ExpectChecksAgreeWithTheParser(display,
                                   {{2, kAddedIds[0].id, true, {}}, {3, kAddedIds[1].id, true, {}},
                                    {4, kAddedIds[2].id, true, {}}},
                                   package.AfterPath(kDisplay));
    for (const auto& file : {kAudio, kUcsi}) {
        const json::Value& left = JsonFile(report, file);
        EXPECT_EQ(left["fate"].text, "left_as_it_was") << file;
        EXPECT_EQ(left["left_reason"].text, "install_sections_missing") << file;
        EXPECT_EQ(Texts(left["missing_sections"]), (std::vector<std::string>{"Section045", "Section047"})) << file;
    }
    // mfg.dat's install sections are those of the newer target's models section: in
    // [NVIDIA_Devices.NTamd64.10.0], which a machine before build 16299 takes, the package's own
    // lines install its devices from Section041 and Section043, and the parser reads the added
    // lines there with Section045 and Section047. Each line is warned about for that section,
    // which the install section of its first line stands for.
    EXPECT_EQ(report["line_warnings"].number, 3);
    for (const auto& check : display["checks"].items) {
        SCOPED_TRACE(check["line"].number);
        const auto& foreign = check["models_sections_using_others"].items;
        ASSERT_EQ(foreign.size(), 1u);
        EXPECT_EQ(foreign[0]["models_section"].text, "NVIDIA_Devices.NTamd64.10.0");
        EXPECT_EQ(Texts(foreign[0]["its_install_sections"]), std::vector<std::string>{"Section041"});
    }
    const auto older = infparse::ReadOffers(Wide(package.AfterPath(kDisplay)), Machine(L"amd64", 10, 0, 15063));
    ASSERT_TRUE(older.opened) << infparse::Utf8(older.error);
    std::set<std::wstring> added, own;
    for (const auto& offer : older.offers) {
        ASSERT_EQ(offer.modelsSection, L"NVIDIA_Devices.NTamd64.10.0");
        const bool isAdded = std::any_of(std::begin(kAddedIds), std::end(kAddedIds),
                                         [&](const auto& a) { return !offer.ids.empty() && offer.ids[0] == a.id; });
        (isAdded ? added : own).insert(offer.installSection);
    }
    EXPECT_EQ(added, (std::set<std::wstring>{L"Section045", L"Section047"}));
    EXPECT_EQ(own, (std::set<std::wstring>{L"Section041", L"Section043"}));
    EXPECT_EQ(report["catalogs_broken"].number, 1);

    ExpectDisplayOffersTheAddedIds(package.BeforePath(kDisplay), package.AfterPath(kDisplay));
    // The whole of the display file's rewrite, section by section, as the models rule says.
    const CheckResult check = infparse::CheckRewrite(Rule::Models, Wide(package.BeforePath(kDisplay)),
                                                     Wide(package.AfterPath(kDisplay)), package.Data());
    EXPECT_TRUE(check.Ok()) << infparse::FormatResult(check);
    EXPECT_EQ(Describe(InsertedSections(check)),
              Describe({L"NVIDIA_Devices.NTamd64.10.0", L"NVIDIA_Devices.NTamd64.10.0...16299",
                        L"nv_ClearRegistrySwitches", L"Strings"}));
    ASSERT_TRUE(check.widening);
    EXPECT_EQ(check.widening->section, L"nv_Desktop_AddReg");

    // The other files offer exactly what they offered.
    for (const auto& file : {kAudio, kUcsi}) {
        SCOPED_TRACE(file);
        const auto original = infparse::ReadOffers(Wide(package.BeforePath(file)), kWindows10);
        const auto rewritten = infparse::ReadOffers(Wide(package.AfterPath(file)), kWindows10);
        EXPECT_FALSE(original.offers.empty()) << Describe(original, kWindows10);
        EXPECT_EQ(Describe(rewritten.HardwareIds()), Describe(original.HardwareIds()));
        EXPECT_EQ(Describe(rewritten, kWindows10), Describe(original, kWindows10));
    }
    for (const auto& m : kDisplayMachines) PrintFigures("desktop, default", package, m.machine);
}

// The models rule forced on every file: the display file is proven as by default, and the
// reading shows why the default leaves the others alone: they now offer the display's ids
// from install sections they lack.
TEST(RealisticPackages, ModelsRuleForcedOnEveryFileOffersIdsTheOthersCannotInstall)
{
    const PackageRun package("desktop", "program");
    const auto run = package.Run({"--models"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ExpectDisplayOffersTheAddedIds(package.BeforePath(kDisplay), package.AfterPath(kDisplay));
    for (const auto& file : {kAudio, kUcsi}) {
        SCOPED_TRACE(file);
        const auto rewritten = infparse::ReadOffers(Wide(package.AfterPath(file)), kWindows10);
        for (const auto& a : kAddedIds) {
            const auto offers = rewritten.OffersOf(a.id);
            ASSERT_EQ(offers.size(), 1u) << Describe(rewritten, kWindows10);
            EXPECT_EQ(offers[0]->installSection, a.install);
            EXPECT_FALSE(offers[0]->installSectionPresent) << infparse::FormatOffer(*offers[0]);
        }
    }
    PrintFigures("desktop, --models", package, kWindows10);
}

TEST(RealisticPackages, InstallSectionThatNoFileHasFailsTheJobAndWritesNothing)
{
    const PackageRun package("desktop", "program-absent-section");
    const auto run = package.Run({});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("\\Display.Driver\\nvdsk.inf: lacks install section Section049\r\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(ChangedEntries(package.Before(), package.After()), std::vector<std::string>{});
    for (const auto& file : package.InfFiles()) {
        SCOPED_TRACE(file);
        const auto original = infparse::ReadOffers(Wide(package.BeforePath(file)), kWindows10);
        const auto after = infparse::ReadOffers(Wide(package.AfterPath(file)), kWindows10);
        EXPECT_EQ(Describe(after, kWindows10), Describe(original, kWindows10));
    }
}

// A models line whose %key% no string defines, and one whose hardware id has no enumerator: the
// job's report warns about both, and the parser reads the token as the description and offers
// the id as it stands.
TEST(RealisticPackages, UndefinedStringAndMalformedIdReportedAsTheParserReadsThem)
{
    const PackageRun package("desktop", "program-warnings");
    const auto run = package.Run({"--json"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const json::Value report = JsonReport(run);
    // The older target's models section installs its devices otherwise (see the default run):
    // that makes the clean first line a warning too.
    EXPECT_EQ(report["line_warnings"].number, 3);
    const json::Value& display = JsonFile(report, kDisplay);
    EXPECT_EQ(display["rule"].text, "models");
    ExpectChecksAgreeWithTheParser(display,
                                   {{2, L"PCI\\VEN_10DE&DEV_1C81", true, {}},
                                    {3, L"PCI\\VEN_10DE&DEV_2191&SUBSYS_1E211462", false, {}},
                                    {4, L"PCI_VEN_10DE&DEV_1F95", true, {"PCI_VEN_10DE&DEV_1F95"}}},
                                   package.AfterPath(kDisplay));
    EXPECT_EQ(ChangedEntries(package.Before(), package.After()), std::vector<std::string>{kDisplay});

    const auto rewritten = infparse::ReadOffers(Wide(package.AfterPath(kDisplay)), kWindows10);
    ASSERT_TRUE(rewritten.opened) << infparse::Utf8(rewritten.error);

    const auto unnamed = rewritten.OffersOf(L"PCI\\VEN_10DE&DEV_2191&SUBSYS_1E211462");
    ASSERT_EQ(unnamed.size(), 1u) << Describe(rewritten, kWindows10);
    EXPECT_EQ(unnamed[0]->description, L"%NVIDIA_DEV.2191.1E21%");
    EXPECT_TRUE(unnamed[0]->DescriptionUnresolved());
    EXPECT_TRUE(unnamed[0]->installSectionPresent);

    const auto slipped = rewritten.OffersOf(L"PCI_VEN_10DE&DEV_1F95");
    ASSERT_EQ(slipped.size(), 1u) << Describe(rewritten, kWindows10);
    EXPECT_EQ(slipped[0]->description, L"Desktop display adapter 1F95 (added)");
    EXPECT_TRUE(slipped[0]->installSectionPresent);
    EXPECT_TRUE(rewritten.OffersOf(L"PCI\\VEN_10DE&DEV_1F95").empty());

    const auto good = rewritten.OffersOf(L"PCI\\VEN_10DE&DEV_1C81");
    ASSERT_EQ(good.size(), 1u);
    EXPECT_FALSE(good[0]->DescriptionUnresolved());
}

TEST(RealisticPackages, ClassicPackageComesOutTheSameByDefaultAsWithRuleClassic)
{
    const PackageRun byDefault("classic", "program");
    const std::string file = "Display/nvxpd.inf";
    const auto run = byDefault.Run({});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    const CheckResult check = infparse::CheckRewrite(Rule::Classic, Wide(byDefault.BeforePath(file)),
                                                     Wide(byDefault.AfterPath(file)), byDefault.Data());
    EXPECT_TRUE(check.Ok()) << infparse::FormatResult(check);
    EXPECT_EQ(Describe(InsertedSections(check)), Describe({L"NVIDIA.Mfg", L"nv_ClearRegistrySwitches", L"Strings"}));
    ASSERT_TRUE(check.widening);
    EXPECT_EQ(check.widening->section, L"nv_Desktop_AddReg");

    // The machine the package was made for takes the undecorated sections; [NVIDIA.Mfg] offers
    // the added ids, [NVIDIA_OEM.Mfg] what it offered.
    const auto original = infparse::ReadOffers(Wide(byDefault.BeforePath(file)), kWindowsXP);
    const auto rewritten = infparse::ReadOffers(Wide(byDefault.AfterPath(file)), kWindowsXP);
    struct Added {
        std::wstring id, install, description;
    };
    const Added added[] = {
        {L"PCI\\VEN_10DE&DEV_0324&SUBSYS_12341043", L"nv_Mobile", L"Notebook display adapter 0324, board 1234 (added)"},
        {L"PCI\\VEN_10DE&DEV_0392", L"nv_Desktop", L"Desktop display adapter 0392 (added)"},
    };
    std::set<std::wstring> expectedIds = original.HardwareIds();
    for (const auto& a : added) {
        SCOPED_TRACE(infparse::Utf8(a.id));
        EXPECT_TRUE(original.OffersOf(a.id).empty());
        const auto offers = rewritten.OffersOf(a.id);
        ASSERT_EQ(offers.size(), 1u) << Describe(rewritten, kWindowsXP);
        EXPECT_EQ(offers[0]->modelsSection, L"NVIDIA.Mfg");
        EXPECT_EQ(offers[0]->actualInstallSection, a.install);
        EXPECT_TRUE(offers[0]->installSectionPresent);
        EXPECT_EQ(offers[0]->description, a.description);
        expectedIds.insert(Upper(a.id));
    }
    EXPECT_EQ(Describe(rewritten.HardwareIds()), Describe(expectedIds));
    PrintFigures("classic, default", byDefault, kWindowsXP);

    const PackageRun classic("classic", "program");
    const auto classicRun = classic.Run({"--rule", "classic"});
    EXPECT_EQ(classicRun.exitCode, 0) << classicRun.out << classicRun.err;
    EXPECT_EQ(ChangedEntries(byDefault.After(), classic.After()), std::vector<std::string>{});
    EXPECT_EQ(ChangedEntries(classic.Before(), classic.After()), std::vector<std::string>{file});
}

// ---------------------------------------------------------------------------------------------
// inf-dump as a user runs it.

testfiles::ProcessResult InfDump(const std::vector<std::string>& arguments)
{
    return testfiles::RunProcess(testfiles::HostPath(INF_DUMP_EXE), arguments);
}

TEST(InfDump, PrintsEachSectionAsTheParserReadsIt)
{
    TempDir dir;
    testfiles::WriteFile(dir / "x.inf", kVersion +
                                            "[Manufacturer]\r\n%Maker% = Base, NTx86 ; targets\r\n"
                                            "[base]\r\nk = \"a \"\"q\"\" b\", tab\there\r\nlone\r\nx, y\r\n"
                                            "[Empty]\r\n"
                                            "[BASE]\r\nk2 =\r\n"
                                            "[Strings]\r\nMaker = \"Maker\"\r\n");
    const auto dump = InfDump({dir / "x.inf"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out,
              "section \"Version\" 1\n"
              "  \"Signature\" = \"$Windows NT$\"\n"
              "section \"Manufacturer\" 1\n"
              "  \"Maker\" = \"Base\", \"NTx86\"\n"
              "section \"base\" 4\n"
              "  \"k\" = \"a \\\"q\\\" b\", \"tab\\there\"\n"
              "  \"lone\" = \"lone\"\n"
              "  - = \"x\", \"y\"\n"
              "  \"k2\" = \"\"\n"
              "section \"Empty\" 0\n"
              "section \"Strings\" 1\n"
              "  \"Maker\" = \"Maker\"\n");

    const auto models = InfDump({"--models", dir / "x.inf"});
    EXPECT_EQ(models.exitCode, 0) << models.err;
    EXPECT_EQ(models.out,
              "manufacturer \"Maker\" base \"Base\" decorations \"NTx86\"\n"
              "models \"Base\" present 4\n"
              "models \"Base.NTx86\" absent\n");
}

TEST(InfDump, CheckExitStatus)
{
    const std::string data = CurrentPath(kProgram);
    const auto good = InfDump({"--check", "models", Before(kHybridAudio), Expected(kHybridAudio), data});
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("insert \"NVIDIA.NTamd64\" mfg.dat: 3 data lines + 1 original lines\n"), std::string::npos)
        << good.out;
    EXPECT_NE(good.out.find(": ok\n"), std::string::npos) << good.out;

    // The original in place of the rewrite: nothing inserted.
    const auto bad = InfDump({"--check", "models", Before(kHybridAudio), Before(kHybridAudio), data});
    EXPECT_EQ(bad.exitCode, 1) << bad.out << bad.err;
    EXPECT_NE(bad.out.find("problem: section \"NVIDIA.NTamd64\": reads 1 lines, expected 4"), std::string::npos)
        << bad.out;

    TempDir empty;
    const auto noData = InfDump({"--check", "models", Before(kHybridAudio), Expected(kHybridAudio), empty.Path()});
    EXPECT_EQ(noData.exitCode, 2) << noData.out;
    const auto missing = InfDump({"--check", "classic", empty / "none.inf", Expected(kHybridAudio), data});
    EXPECT_EQ(missing.exitCode, 2) << missing.out;
    EXPECT_EQ(InfDump({"--check", "other", Before(kHybridAudio), Expected(kHybridAudio), data}).exitCode, 2);
    EXPECT_EQ(InfDump({}).exitCode, 2);
}

TEST(InfDump, OfferOfOneIdAndItsExitStatus)
{
    const std::string display = SourcePath(kRealistic + "desktop/before/" + kDisplay);
    const std::string header = "machine \"amd64\" 10.0 product 1 suites 0x100 build 19045\n"
                               "manufacturer \"NVIDIA\" takes \"NVIDIA_Devices.NTamd64.10.0...16299\" present 13\n";
    const auto offered = InfDump({"--offer", display, "pci\\ven_10de&dev_1c8d&subsys_39d117aa"});
    EXPECT_EQ(offered.exitCode, 0) << offered.err;
    EXPECT_EQ(offered.out, header +
                               "offer \"NVIDIA_Devices.NTamd64.10.0...16299\" line 9 description \"Notebook display "
                               "adapter 1C8D, board 39D1\" install \"Section047\" -> \"Section047.NTamd64\" present ids "
                               "\"PCI\\\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA\"\n");

    // An older build takes the other models section.
    const auto older = InfDump({"--offer", display, "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_39D117AA", "--machine",
                                "amd64:10.0.15063"});
    EXPECT_EQ(older.exitCode, 0) << older.err;
    EXPECT_NE(older.out.find("offer \"NVIDIA_Devices.NTamd64.10.0\" line 5 description \"Notebook display adapter "
                             "1C8D, board 39D1\" install \"Section043\" -> \"Section043\" present"),
              std::string::npos)
        << older.out;

    const auto notOffered = InfDump({"--offer", display, "PCI\\VEN_10DE&DEV_1C81"});
    EXPECT_EQ(notOffered.exitCode, 1) << notOffered.err;
    EXPECT_EQ(notOffered.out, header);

    // Offered, but from an install section the file lacks.
    TempDir dir;
    testfiles::WriteFile(dir / "x.inf", kVersion + "[Manufacturer]\r\nM = Models, NTamd64\r\n"
                                                   "[Models.NTamd64]\r\nA = Missing, X\\A\r\n");
    EXPECT_EQ(InfDump({"--offer", dir / "x.inf", "X\\A"}).exitCode, 1);

    EXPECT_EQ(InfDump({"--offer", display}).exitCode, 0);
    EXPECT_EQ(InfDump({"--offer", dir / "none.inf"}).exitCode, 2);
    for (const char* machine : {"amd64", "amd64:10.0", ":10.0.19045", "amd64:10.x.19045", "amd64:10.0.19045.1"})
        EXPECT_EQ(InfDump({"--offer", display, "--machine", machine}).exitCode, 2) << machine;
    EXPECT_EQ(InfDump({"--offer", display, "X\\A", "X\\B"}).exitCode, 2);
    EXPECT_EQ(InfDump({"--offer"}).exitCode, 2);
}

}  // namespace
}  // namespace inf_parse_test
