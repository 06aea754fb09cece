// The INF line scanner: which lines are section headers, and the values of entries, over
// tables of lines. Every case runs twice: with each line in one piece, and one byte at a time.
#include "rewriter/inf/InfSyntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>

#include <optional>
#include <string>
#include <vector>

namespace inf_syntax_test {
namespace {

using Entries = std::vector<std::vector<std::string>>;

struct Scanned {
    std::vector<std::optional<std::string>> headers;  // per line
    Entries entries;
    std::vector<std::string> keys;
};

// The lines of text are separated by "\n" (no line end after the last one). A second scanner
// that passes no values on (and so takes its quicker way through entries) must find the same
// headers, a third that passes only keys on (and passes over the values after them) the
// same keys, and a fourth that passes only the first value of each entry on (and the keys) the
// same keys and first values.
Scanned Scan(InfLineScanner::Scope scope, const std::string& text, bool bytewise)
{
    Scanned result;
    InfLineScanner scan(scope);
    InfLineScanner plain(scope);
    InfLineScanner keysOnly(scope);
    InfLineScanner firstOnly(scope);
    scan.PassValuesTo([&](std::size_t index, std::string_view value) {
        if (index == 0) result.entries.emplace_back();
        EXPECT_EQ(index, result.entries.back().size());
        result.entries.back().emplace_back(value);
    });
    scan.PassKeysTo([&](std::string_view key) { result.keys.emplace_back(key); });
    std::vector<std::string> onlyKeys;
    keysOnly.PassKeysTo([&](std::string_view key) { onlyKeys.emplace_back(key); });
    std::vector<std::string> firstKeys;
    std::vector<std::string> firstValues;
    firstOnly.PassKeysTo([&](std::string_view key) { firstKeys.emplace_back(key); });
    firstOnly.PassValuesTo(
        [&](std::size_t index, std::string_view value) {
            EXPECT_EQ(index, 0U);
            firstValues.emplace_back(value);
        },
        1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        for (InfLineScanner* scanner : {&scan, &plain, &keysOnly, &firstOnly}) {
            if (bytewise) {
                for (const char c : line) scanner->Feed(std::string_view(&c, 1));
            } else {
                scanner->Feed(line);
            }
            scanner->EndLine();
        }
        const auto header = scan.Header();
        EXPECT_EQ(plain.Header(), header) << "line " << result.headers.size();
        result.headers.push_back(header ? std::optional<std::string>(std::string(*header)) : std::nullopt);
        if (end == text.size()) break;
        start = end + 1;
    }
    scan.EndText();
    keysOnly.EndText();
    firstOnly.EndText();
    EXPECT_EQ(onlyKeys, result.keys) << "keys passed on without values";
    EXPECT_EQ(firstKeys, result.keys) << "keys passed on with first values";
    std::vector<std::string> expectedFirst;
    for (const auto& entry : result.entries) expectedFirst.push_back(entry.empty() ? "" : entry.front());
    EXPECT_EQ(firstValues, expectedFirst) << "first values only";
    return result;
}

struct HeaderCase {
    const char* name;
    std::string line;
    std::optional<std::string> header;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class Headers : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, NameOfTheLine)
{
    const auto& c = GetParam();
    for (const auto scope : {InfLineScanner::Scope::Headers, InfLineScanner::Scope::Entries}) {
        for (const bool bytewise : {false, true}) {
            const Scanned scanned = Scan(scope, c.line, bytewise);
            ASSERT_EQ(scanned.headers.size(), 1u);
            EXPECT_EQ(scanned.headers[0], c.header) << (bytewise ? "byte by byte" : "whole line");
        }
    }
}

const std::string kLongName(InfLineScanner::kMaxNameSize, 'n');

INSTANTIATE_TEST_SUITE_P(
    Lines, Headers,
    ::testing::Values(HeaderCase{"Plain", "[Strings]", "Strings"},
                      HeaderCase{"CaseKept", "[nVidia_Devices.NTamd64.10.0]", "nVidia_Devices.NTamd64.10.0"},
                      HeaderCase{"LeadingBlanksAndTrailingComment", " \t[Strings] ; texts", "Strings"},
                      HeaderCase{"AnythingAfterTheBracketIgnored", "[Strings]x, y = \"", "Strings"},
                      HeaderCase{"BlanksInsideTheBracketsKept", "[ \tStrings \t]", " \tStrings \t"},
                      HeaderCase{"BlanksBeforeTheBracketSkipped", " \t[Strings]", "Strings"},
                      HeaderCase{"BlanksInsideTheNameKept", "[Models A]", "Models A"},
                      HeaderCase{"DecoratedName", "[Strings.0411]", "Strings.0411"},
                      HeaderCase{"FirstClosingBracketEnds", "[a]b]", "a"},
                      HeaderCase{"SemicolonInsideBracketsIsPartOfTheName", "[a;b]", "a;b"},
                      HeaderCase{"EmptyName", "[]", ""},
                      HeaderCase{"CrBeforeTheBracketIsABlank", "\r[Strings]\r", "Strings"},
                      HeaderCase{"PercentTokenTakenAsItStands", "[%Models%]", "%Models%"},
                      HeaderCase{"LongestName", "[" + kLongName + "]", kLongName},
                      HeaderCase{"TooLongForAName", "[" + kLongName + "x]", std::nullopt},
                      HeaderCase{"NoClosingBracket", "[Strings", std::nullopt},
                      HeaderCase{"TextBeforeTheBracket", "x [Strings]", std::nullopt},
                      HeaderCase{"CommentMentioningAHeader", "; [Strings]", std::nullopt},
                      HeaderCase{"EntryMentioningAHeader", "a = [Strings]", std::nullopt},
                      HeaderCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct EntryCase {
    const char* name;
    std::string text;  // lines separated by "\n"
    Entries entries;   // the values of each entry, the key left out
};

void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryValues : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryValues, AsTheParserReadsThem)
{
    const auto& c = GetParam();
    for (const bool bytewise : {false, true}) {
        const Scanned scanned = Scan(InfLineScanner::Scope::Entries, c.text, bytewise);
        EXPECT_EQ(scanned.entries, c.entries) << (bytewise ? "byte by byte" : "whole lines");
    }
}

const std::string kLongValue(InfLineScanner::kMaxNameSize, 'v');

INSTANTIATE_TEST_SUITE_P(
    Lines, EntryValues,
    ::testing::Values(
        EntryCase{"KeyAndValues", "%NVIDIA% = NVIDIA_Devices,NTamd64.10.0,NTamd64.10.0...16299",
                  {{"NVIDIA_Devices", "NTamd64.10.0", "NTamd64.10.0...16299"}}},
        EntryCase{"WithoutKey", "NVIDIA, NTx86", {{"NVIDIA", "NTx86"}}},
        EntryCase{"BlanksAroundValuesGoInsideStay", "k =\t a b ,  c  ", {{"a b", "c"}}},
        EntryCase{"EqualsAfterTheKeyIsOrdinary", "k = a = b", {{"a = b"}}},
        EntryCase{"EqualsAfterACommaIsOrdinary", "a, k = b", {{"a", "k = b"}}},
        EntryCase{"EmptyValues", "k = ,a,,b,", {{"", "a", "", "b", ""}}},
        EntryCase{"KeyWithoutValue", "k =", {{""}}},
        EntryCase{"CommentEndsTheEntry", "k = a, b ; c, d\nk2 = e", {{"a", "b"}, {"e"}}},
        EntryCase{"CommentRightAfterACommaLeavesAnEmptyValue", "k = a,; b", {{"a", ""}}},
        EntryCase{"CommentAndBlankLinesHoldNoEntry", "; k = a\n\n  \t\n[S]", {}},
        EntryCase{"QuotedCommaAndSemicolon", "k = \"a;b,c\" , d", {{"a;b,c", "d"}}},
        EntryCase{"QuotesInsideAValue", "k = a\"b,c\"d", {{"ab,cd"}}},
        EntryCase{"DoubledQuoteInsideQuotes", "k = \"x\"\"y\"", {{"x\"y"}}},
        EntryCase{"BlanksInsideQuotesKept", "k = \" a \" , \"\"", {{" a ", ""}}},
        EntryCase{"BlanksBetweenQuotesAndTextKept", "k = \"a\" b", {{"a b"}}},
        EntryCase{"QuotedKey", "\"k = x\" = a", {{"a"}}},
        EntryCase{"UnterminatedQuoteEndsAtTheLineEnd", "k = \"a, b ; \\\nk2 = c", {{"a, b ; \\"}, {"c"}}},
        EntryCase{"ContinuationBetweenValues", "k = a, \\\n   b", {{"a", "b"}}},
        EntryCase{"ContinuationInsideAValueJoinsIt", "k = a  \\  \n  b", {{"ab"}}},
        EntryCase{"ContinuationWithComment", "k = a, \\ ; more below\n b", {{"a", "b"}}},
        EntryCase{"SeveralBackslashesContinue", "k = a,\\\\\nb", {{"a", "b"}}},
        EntryCase{"ContinuedLineIsNoHeader", "k = a,\\\n[Other]\nk2 = b", {{"a", "[Other]"}, {"b"}}},
        EntryCase{"ContinuedLineIsNoComment", "k = a,\\\n; c\nk2 = b", {{"a", ""}, {"b"}}},
        EntryCase{"ContinuationIntoAnEmptyLine", "k = a,\\\n\nk2 = b", {{"a", ""}, {"b"}}},
        EntryCase{"ContinuationOfTheKey", "k \\\n = a", {{"a"}}},
        EntryCase{"ContinuationAtTheEndOfTheText", "k = a, b\\", {{"a", "b"}}},
        EntryCase{"BackslashFollowedByTextIsOrdinary", "k = a \\x, b\\ c", {{"a \\x", "b\\ c"}}},
        EntryCase{"PercentTokensTakenAsTheyStand", "%M% = %Base%, NT%Arch%", {{"%Base%", "NT%Arch%"}}},
        EntryCase{"LongestValue", "k = " + kLongValue + ", d", {{kLongValue, "d"}}},
        EntryCase{"TooLongValueIsPassedOnEmpty", "k = " + kLongValue + "x, d", {{"", "d"}}},
        // Blanks after a value's first character take room in it, though they count only once
        // more follows.
        EntryCase{"BlanksInsideTakeRoom", "k = " + kLongValue.substr(2) + "  x, d", {{"", "d"}}},
        EntryCase{"BlanksAfterTheLongestValueMakeItTooLong", "k = " + kLongValue + " \t, d", {{"", "d"}}},
        EntryCase{"BlanksUpToTheLongestValue", "k = " + kLongValue.substr(3) + "  x, d", {{kLongValue.substr(3) + "  x", "d"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadersScope, FollowsNoEntries)
{
    // Only headers are looked for: a continued entry's next line counts as a line of its own,
    // and nothing about entries is passed on.
    const Scanned scanned = Scan(InfLineScanner::Scope::Headers, "k = a,\\\n[Other]\nb = \"[x]", false);
    EXPECT_EQ(scanned.headers, (std::vector<std::optional<std::string>>{std::nullopt, "Other", std::nullopt}));
    EXPECT_TRUE(scanned.entries.empty());
}


// Gives scan the lines of text as the line reader cuts them (without their line ends), calling
// afterLine after each.
template <class AfterLine>
void FeedLines(InfLineScanner& scan, const std::string& text, AfterLine&& afterLine)
{
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        else if (end > start && text[end - 1] == '\r') --end;
        scan.Feed(std::string_view(text).substr(start, end - start));
        scan.EndLine();
        afterLine();
        start = next;
    }
}

// Every header the scanner reads in text (cut into lines as the line reader does), by name.
std::vector<std::string> ScannerHeaders(const std::string& text)
{
    std::vector<std::string> headers;
    InfLineScanner scan(InfLineScanner::Scope::Entries);
    FeedLines(scan, text, [&] {
        if (const auto header = scan.Header()) headers.emplace_back(*header);
    });
    return headers;
}

// The watch for one header over text handed over in runs: what the scanner reads of each line
// (the text cut at LF, a CR before it dropped, as the line reader does), wherever the runs are
// cut.
bool ScannerSees(const std::string& text, std::string_view name)
{
    const std::vector<std::string> headers = ScannerHeaders(text);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const std::string& header) { return EqualsIgnoringAsciiCase(header, name); });
}

bool WatchSees(const std::vector<std::string_view>& runs)
{
    HeaderWatch watch("Manufacturer");
    for (const auto run : runs) watch.Feed(run);
    return watch.Seen();
}

TEST(HeaderWatch, SeesWhatTheScannerReadsInRunsCutAnywhere)
{
    struct Case {
        const char* name;
        std::string text;
        bool seen;
    };
    const Case cases[] = {
        {"Alone", "[Manufacturer]", true},
        {"LowerCaseCrLf", "[manufacturer]\r\n", true},
        {"UpperCaseWithComment", "[MANUFACTURER] ; makers", true},
        {"AfterOtherLines", "h\r\n[Strings]\r\nk = v\r\n[Manufacturer]\r\nz\r\n", true},
        {"AfterLfLines", "h\nk = v\n[Manufacturer]\n", true},
        {"EveryBlankBefore", "x\r\n \t\r\v\f[Manufacturer]\r\n", true},
        {"CrAtTheLineStartIsABlank", "x\n\r[Manufacturer]", true},
        {"AnythingAfterTheBracket", "[Manufacturer]x, y = \"", true},
        {"SecondClosingBracketIgnored", "[Manufacturer]]", true},
        {"NoClosingBracket", "[Manufacturer\r\nz]\r\n", false},
        {"LongerName", "[Manufacturers]", false},
        {"ShorterName", "[Manufacture]\r\n", false},
        {"BlankInsideBeforeTheName", "[ Manufacturer]", false},
        {"BlankInsideAfterTheName", "[Manufacturer ]", false},
        {"TwoOpeningBrackets", "[[Manufacturer]", false},
        {"TextBeforeTheBracket", "x[Manufacturer]", false},
        {"LoneCrIsOrdinary", "a\r[Manufacturer]\r\n", false},
        {"NulIsNoBlank", std::string("\0[Manufacturer]", 15), false},
        {"NulInsideTheName", std::string("[Manu\0facturer]", 16), false},
        {"Comment", "; [Manufacturer]", false},
        {"Entry", "k = [Manufacturer]", false},
        {"SplitOverTwoLines", "[Manu\nfacturer]", false},
        {"PartOfItOnTheLineBefore", "[Manu\n[Manufacturer]", true},
        {"PartOfItBeforeOnTheLine", "[Manu[Manufacturer]", false},
        {"BracketOnTheLineBefore", "k = [\n  [Manufacturer]", true},
        {"OtherHeaderOnTheLineBefore", "[x]\n\t [mAnUfAcTuReR]", true},
        {"BlankLinesBefore", "  \n\n \r\n[Manufacturer]", true},
        {"TextAfterBlanksBefore", "  a [Manufacturer]", false},
        {"OtherHeaderFirst", " [x] [Manufacturer]", false},
        {"BracketAfterTextThenBlanks", "x[ \t[Manufacturer]", false},
        {"OtherHeaderFirstOnTheLine", "[Strings] [Manufacturer]", false},
        {"NearMissThenTheHeader", "[Manufacturex]\r\n[Manufacturer]\r\n", true},
        {"Empty", "", false},
        {"OnlyLineEnds", "\r\n\n\r\n", false},
        // A line that continues an entry is no header, whatever it begins with.
        {"ContinuesAnEntry", "k = a, \\\r\n[Manufacturer]\r\n", false},
        {"ContinuesAfterBlanksAndBackslashes", "k = a \\ \t\\\n  [Manufacturer]\n", false},
        {"ContinuesBeforeAComment", "k = a \\ ; more\n[Manufacturer]", false},
        {"ContinuesTwice", "k = a \\\n b \\\n[Manufacturer]\n", false},
        {"ContinuationEndsThenHeader", "k = a \\\n b\n[Manufacturer]\n", true},
        {"EmptyLineEndsTheContinuation", "k = a \\\n\n[Manufacturer]\n", true},
        {"BackslashBeforeText", "k = PCI\\VEN_10DE\n[Manufacturer]\n", true},
        {"BackslashInQuotes", "k = \"a \\\"\n[Manufacturer]\n", true},
        {"BackslashInAnOpenQuote", "k = \"a \\\n[Manufacturer]\n", true},
        {"BackslashInAComment", "k = a ; b \\\n[Manufacturer]\n", true},
        {"CommentLineWithBackslash", "; a \\\n[Manufacturer]\n", true},
        {"HeaderLineWithBackslash", "[x] \\\n[Manufacturer]\n", true},
        {"ContinuedLineEndsInAComment", "k = a \\\n ; b \\\n[Manufacturer]\n", true},
        {"ContinuedHeaderThenRealOne", "k = \\\n[Manufacturer]\n[Manufacturer]\n", true},
        {"LoneCrIsNoLineEnd", "k = a \\\r[Manufacturer]\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view text = c.text;
        EXPECT_EQ(ScannerSees(c.text, "Manufacturer"), c.seen) << "the scanner";
        EXPECT_EQ(WatchSees({text}), c.seen) << "one run";
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            EXPECT_EQ(WatchSees({text.substr(0, cut), text.substr(cut)}), c.seen) << "cut at " << cut;
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
        EXPECT_EQ(WatchSees(bytes), c.seen) << "byte by byte";
    }
}

TEST(HeaderWatch, EndLineEndsALineFedWithoutItsLineEnd)
{
    HeaderWatch ended("Manufacturer");
    ended.Feed("x");
    ended.EndLine();
    ended.Feed("[Manufacturer]");
    EXPECT_TRUE(ended.Seen());

    HeaderWatch notEnded("Manufacturer");
    notEnded.Feed("x");
    notEnded.Feed("[Manufacturer]");
    EXPECT_FALSE(notEnded.Seen());
}


// The headers a finder reports over runs; each report must point just after a "]" of the run
// being fed.
std::vector<std::string> FinderHeaders(const std::vector<std::string_view>& runs, const HeaderFilter* filter = nullptr)
{
    std::vector<std::string> headers;
    const std::string_view* run = nullptr;
    HeaderFinder finder([&](std::string_view name, const char* afterBracket, const char* lineFeed) {
        EXPECT_TRUE(afterBracket > run->data() && afterBracket <= run->data() + run->size()) << "outside the run";
        if (afterBracket > run->data()) {
            EXPECT_EQ(afterBracket[-1], ']');
        }
        // The line feed given is the first after the "]", and none is kept back.
        const char* const runEnd = run->data() + run->size();
        const auto* lf = static_cast<const char*>(std::memchr(afterBracket, '\n', static_cast<std::size_t>(runEnd - afterBracket)));
        EXPECT_EQ(lineFeed, lf) << "line feed of [" << name << "]";
        headers.emplace_back(name);
        return true;
    });
    finder.TellOnly(filter);
    for (const auto& r : runs) {
        run = &r;
        finder.Feed(r);
    }
    finder.EndLine();
    return headers;
}

TEST(HeaderFinder, FindsEveryHeaderTheScannerReadsInRunsCutAnywhere)
{
    const std::string longest(InfLineScanner::kMaxNameSize, 'n');
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"Sections", "[Version]\r\nCatalogFile = a.cat\r\n[Manufacturer]\r\n%M% = Dev, NTamd64\r\n[Dev.NTamd64]\r\n"},
        {"BlanksKeptInTheName", " \t[ Strings ] ; c\r\n[Strings]x]\r\n"},
        {"EmptyName", "[]\n[ ]\n"},
        {"NoClosingBracket", "[Strings\r\n[x]\r\n"},
        {"ClosingBracketOnTheNextLine", "[a\nb]\n[c]"},
        {"TextBeforeTheBracket", "k [a]\n; [b]\nk = [c]\n[d]"},
        {"LongestName", "[" + longest + "]\n[" + longest + "n]\n[after]\n"},
        {"ContinuedLines", "k = a, \\\r\n[No]\r\n[Yes]\r\nk = \\ ; c\n  [No]\nk = \"\\\"\n[Yes2]\n"},
        {"ContinuedTwiceThenEnded", "k = a \\\n b \\\n[No]\n c\n[Yes]\n"},
        {"BackslashesThatContinueNothing", "k = PCI\\VEN_10DE\n[a]\nk = a ; \\\n[b]\n[c] \\\n[d]\n"},
        {"LoneCrIsNoLineEnd", "[a]\r[b]\nk = a \\\r[c]\n[d]\r\n"},
        {"BackslashRunsBeforeText", "k = a\\ \\\\ x\n[a]\nk = \\\\ \\\t\\\n[No]\nk = \\ \\;\n[No2]\n"},
        // Whether the line before a header continues may depend on lines further back.
        {"BackslashLineContinuedOrNot", "k = \\\n[a] \\\n[No]\n[b] \\\n[Yes]\n"},
        {"ChainOfContinuations", "k = PCI\\VEN\nk = a \\\n b \\ ; c\n \\\n[No]\n c\n[Yes]\n"},
        {"NulBytes", std::string("\0[a]\n[b\0c]\n", 11)},
        {"LastLineWithoutLineEnd", "x\r\n[Strings]"},
        {"Empty", ""},
    };
    // A filter passes over headers, whose lines before them are then not looked at: the headers
    // after them are told as the scanner reads them all the same.
    HeaderFilter filter;
    filter.Mark(1);
    filter.Mark(3);
    filter.dotted.push_back(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view text = c.text;
        const std::vector<std::string> expected = ScannerHeaders(c.text);
        std::vector<std::string> passed;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(passed), [&](const std::string& name) { return filter.Passes(name); });
        const HeaderFilter* const filters[] = {nullptr, &filter};
        for (const HeaderFilter* only : filters) {
            const std::vector<std::string>& told = only ? passed : expected;
            EXPECT_EQ(FinderHeaders({text}, only), told) << "one run";
            for (std::size_t cut = 0; cut <= text.size(); ++cut)
                EXPECT_EQ(FinderHeaders({text.substr(0, cut), text.substr(cut)}, only), told) << "cut at " << cut;
            std::vector<std::string_view> bytes;
            for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
            EXPECT_EQ(FinderHeaders(bytes, only), told) << "byte by byte";
        }
    }
    EXPECT_TRUE(filter.Passes("Yes") && filter.Passes("Dev.NTamd64") && filter.Passes("b"));
    EXPECT_FALSE(filter.Passes("No") || filter.Passes("Version") || filter.Passes("Devs"));
    // The table is no table of texts without headers.
    EXPECT_EQ(ScannerHeaders(cases[0].text), (std::vector<std::string>{"Version", "Manufacturer", "Dev.NTamd64"}));
    EXPECT_EQ(ScannerHeaders(cases[7].text), (std::vector<std::string>{"Yes", "Yes2"}));
    EXPECT_EQ(ScannerHeaders(cases[12].text), (std::vector<std::string>{"b", "Yes"}));
    EXPECT_EQ(ScannerHeaders(cases[13].text), (std::vector<std::string>{"Yes"}));
}

TEST(HeaderFinder, StopsWhenTheSinkSaysSo)
{
    std::vector<std::string> seen;
    HeaderFinder finder([&](std::string_view name, const char*, const char*) {
        seen.emplace_back(name);
        return seen.size() < 2;
    });
    finder.Feed("[a]\n[b]\n[c]\n");
    finder.Feed("[d]\n");
    EXPECT_TRUE(finder.Stopped());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

// The keys of the given sizes (0 asks about none) that the scanner passes on over text cut into lines as the line
// reader does (at LF, a CR before it dropped).
std::vector<std::string> ScannerKeys(const std::string& text, const std::vector<std::size_t>& sizes)
{
    std::vector<std::string> keys;
    InfLineScanner scan(InfLineScanner::Scope::Entries);
    scan.PassKeysTo([&](std::string_view key) {
        if (!key.empty() && std::find(sizes.begin(), sizes.end(), key.size()) != sizes.end()) keys.emplace_back(key);
    });
    FeedLines(scan, text, [] {});
    scan.EndText();
    return keys;
}

std::vector<std::string> FinderKeys(const std::vector<std::string_view>& runs, const std::vector<std::size_t>& sizes)
{
    std::vector<std::string> keys;
    SizedKeyFinder finder(sizes, [&](std::string_view key) { keys.emplace_back(key); });
    for (const auto run : runs) finder.Feed(run);
    finder.EndText();
    return keys;
}

TEST(SizedKeyFinder, PassesTheKeysTheScannerReadsInRunsCutAnywhere)
{
    // Every case asks about keys of 3 and 4 characters (and 0, which asks nothing).
    const std::vector<std::size_t> sizes = {3, 4, 0, 3};
    const std::string longKey(InfLineScanner::kMaxNameSize + 1, 'k');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> keys;  // as the scanner reads them
    };
    const Case cases[] = {
        {"PlainKeys", "Key = v\r\nKeys=v\r\nKeyss = v\r\nKe = v\r\n", {"Key", "Keys"}},
        {"BlanksAroundTheKey", " \t Key \t = v\r\n\vKey\f=v\nK y = v\n", {"Key", "Key", "K y"}},
        {"LoneCrIsABlank", "Key\r= v\r\nK\ry = v\n", {"Key", "K\ry"}},
        {"QuotedKeys", "\"Key\" = v\n\"K=y\" = v\nK\"e\"y = v\n\"\"Key = v\n\"Key\"\"\" = v\n", {"Key", "K=y", "Key", "Key", "Key\""}},
        {"QuoteRightAfterTheKey", "Keyy\"\" = v\nKeyyy\"\" = v\n", {"Keyy"}},
        {"BlanksInQuotesCount", "\" Key\" = v\n\"Ke \" = v\n", {" Key", "Ke "}},
        {"UnclosedQuote", "\"Key = v\nKey = \"v\n", {"Key"}},
        {"NoKeyAfterACommaOrInAComment", "a, Key = v\nKey, = v\n; Key = v\nKey ; = v\n", {}},
        {"HeaderLinesHoldNoEntry", "[Key] = v\n[Key = v\n", {}},
        {"ContinuedEntryHoldsNoNewKey", "a = b \\\nKey = v\na = b \\ ; c\nKey = v\n", {}},
        {"KeyContinuedToTheNextLine", "Key \\\n = v\nK\\\n  ey = v\nKey \\ ; c\n\t= v\n", {"Key", "Key", "Key"}},
        {"ContinuationEndsAtTheNextLine", "a = \\\n b\nKey = v\n", {"Key"}},
        {"BackslashesThatContinueNothing", "K\\y = v\nKe\\ = v\nK\\\\ = v\nPCI\\VEN = \"a\\b\"\nKey = v\n", {"K\\y", "Ke\\ ", "K\\\\ ", "Key"}},
        {"BackslashInQuotesContinuesNothing", "a = \"b \\\"\nKey = v\na = \"b \\\nKey = v\n", {"Key", "Key"}},
        {"CommentLineWithABackslash", "; a \\\nKey = v\n", {"Key"}},
        {"NulBytes", std::string("K\0y = v\n\0Key = v\n", 17), {std::string("K\0y", 3), std::string("\0Key", 4)}},
        {"KeyTooLongIsNone", longKey + " = v\nKey = v\n", {"Key"}},
        {"EmptyKeyAskedAboutByNone", " = v\n\"\" = v\nKey = v", {"Key"}},
        {"LastLineWithoutLineEnd", "a = b\r\nKey = v", {"Key"}},
        {"ContinuedPastTheEnd", "Key = v \\", {"Key"}},
        {"BlankAndEmptyLines", "\r\n\n \t\r\n", {}},
        {"Empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view text = c.text;
        const std::vector<std::string> expected = ScannerKeys(c.text, sizes);
        EXPECT_EQ(expected, c.keys) << "the scanner";
        EXPECT_EQ(FinderKeys({text}, sizes), expected) << "one run";
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            // The line reader never cuts between a CR and the LF after it.
            if (cut > 0 && cut < text.size() && text[cut - 1] == '\r' && text[cut] == '\n') continue;
            EXPECT_EQ(FinderKeys({text.substr(0, cut), text.substr(cut)}, sizes), expected) << "cut at " << cut;
        }
        std::vector<std::string_view> pieces;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t n = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            pieces.push_back(text.substr(i, n));
            i += n - 1;
        }
        EXPECT_EQ(FinderKeys(pieces, sizes), expected) << "byte by byte";
    }
}

// Sections of many lines, each line put together from pieces that make a key of an asked size,
// one a character longer or shorter, quotes, a "\" that continues or not, blanks, comments,
// headers, CR and lone CR: the finder's first look at a line (which reads 32 bytes from its start
// and needs a line that neither continues nor is continued) must never pass over a key that the
// scanner reads, whether asked about one size or several, short or long, and with the text in
// one run or cut anywhere.
TEST(SizedKeyFinder, FirstLookPassesOverNoKeyTheScannerReads)
{
    const std::vector<std::vector<std::size_t>> askedSizes = {{5}, {1}, {15}, {31}, {32}, {3, 8}, {20, 4, 31}};
    const char* const pieces[] = {"=", " = ", "\t=", "\"", "\\", " \\", "\\ ; c", ";", "[", "[Strings]", " ", "\t",
                                  "\r", "\r", ",", "v", "Key", "k", "KEY_DEV.1234", "%s%", "\"Q\"", "x\\y", "\f", "\"\" = "};
    std::mt19937 random(20261216);
    for (const auto& sizes : askedSizes) {
        for (int round = 0; round < 60; ++round) {
            std::string text;
            const int lines = 1 + static_cast<int>(random() % 40);
            for (int line = 0; line < lines; ++line) {
                // A key of an asked size, or one a character off, at the line's start most of the time.
                if (random() % 4 != 0) {
                    const std::size_t size = sizes[random() % sizes.size()] + random() % 3 - 1;
                    for (std::size_t k = 0; k < size; ++k) text += static_cast<char>('a' + random() % 26);
                }
                const int parts = static_cast<int>(random() % 4);
                for (int part = 0; part < parts; ++part) text += pieces[random() % std::size(pieces)];
                // Lines long enough for the first look, and short ones (a key right before the line
                // end among them).
                if (random() % 3 == 0) text += std::string(random() % 40, 'v');
                if (line + 1 < lines || random() % 2 == 0) text += random() % 3 == 0 ? "\n" : "\r\n";
            }
            SCOPED_TRACE(::testing::PrintToString(text));
            const std::vector<std::string> expected = ScannerKeys(text, sizes);
            const std::string_view whole = text;
            EXPECT_EQ(FinderKeys({whole}, sizes), expected) << "one run";
            for (int cuts = 0; cuts < 3; ++cuts) {
                std::size_t cut = text.empty() ? 0 : random() % (text.size() + 1);
                if (cut > 0 && cut < text.size() && text[cut - 1] == '\r' && text[cut] == '\n') ++cut;
                EXPECT_EQ(FinderKeys({whole.substr(0, cut), whole.substr(cut)}, sizes), expected) << "cut at " << cut;
            }
        }
    }
}

TEST(SizedKeyFinder, StartLineEndsAContinuation)
{
    // After a header line the next line begins on its own, as the survey tells the finder.
    std::vector<std::string> keys;
    SizedKeyFinder finder({3}, [&](std::string_view key) { keys.emplace_back(key); });
    finder.Feed("a = b \\\n");
    finder.StartLine();
    finder.Feed("Key = v\n");
    finder.Feed("a = b \\\n");
    finder.Feed("Key = v\n");
    finder.EndText();
    EXPECT_EQ(keys, std::vector<std::string>{"Key"});
}

// The entries (key, then values) whose values hold one of texts (lower-case), the letters in any
// case: those of a scanner fed every line, and those that a TextLineFinder's scanner passes on.
using KeyedEntries = std::vector<std::vector<std::string>>;

bool HoldsText(const std::vector<std::string>& entry, const std::vector<std::string>& texts)
{
    for (std::size_t i = 1; i < entry.size(); ++i) {
        std::string lower = entry[i];
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        for (const std::string& text : texts)
            if (lower.find(text) != std::string::npos) return true;
    }
    return false;
}

void GatherEntries(InfLineScanner& scan, KeyedEntries& entries, bool& fresh)
{
    scan.PassKeysTo([&](std::string_view key) {
        entries.push_back({std::string(key)});
        fresh = true;
    });
    scan.PassValuesTo([&](std::size_t index, std::string_view value) {
        if (index == 0 && !fresh) entries.push_back({""});
        fresh = false;
        entries.back().emplace_back(value);
    });
}

KeyedEntries Holding(const KeyedEntries& entries, const std::vector<std::string>& texts)
{
    KeyedEntries held;
    for (const auto& entry : entries)
        if (HoldsText(entry, texts)) held.push_back(entry);
    return held;
}

KeyedEntries ScannerEntriesHolding(const std::string& text, const std::vector<std::string>& texts)
{
    KeyedEntries entries;
    bool fresh = false;
    InfLineScanner scan(InfLineScanner::Scope::Entries);
    GatherEntries(scan, entries, fresh);
    FeedLines(scan, text, [] {});
    scan.EndText();
    return Holding(entries, texts);
}

// Also counts the lines the finder gives its scanner.
KeyedEntries FinderEntriesHolding(const std::vector<std::string_view>& runs, const std::vector<std::string>& texts,
                                  std::size_t* linesRead = nullptr)
{
    KeyedEntries entries;
    bool fresh = false;
    std::size_t lines = 0;
    TextLineFinder finder(texts, [&](const char*) { ++lines; });
    GatherEntries(finder.Scanner(), entries, fresh);
    for (const auto run : runs) finder.Feed(run);
    finder.EndText();
    if (linesRead) *linesRead = lines;
    return Holding(entries, texts);
}

void ExpectFinderAsScanner(const std::string& text, const std::vector<std::string>& texts, const KeyedEntries& expected)
{
    const std::string_view whole = text;
    EXPECT_EQ(FinderEntriesHolding({whole}, texts), expected) << "one run";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        // The line reader never cuts between a CR and the LF after it.
        if (cut > 0 && cut < text.size() && text[cut - 1] == '\r' && text[cut] == '\n') continue;
        EXPECT_EQ(FinderEntriesHolding({whole.substr(0, cut), whole.substr(cut)}, texts), expected) << "cut at " << cut;
    }
}

TEST(TextLineFinder, PassesTheEntriesHoldingATextThatTheScannerReadsInRunsCutAnywhere)
{
    const std::vector<std::string> texts = {"ven_10de&dev_1c8d", "pci\\ven_10de&dev_1c8d&subsys_39d117aa", "pci\\cc_0300"};
    const std::string other = "%D.2484% = S2, PCI\\VEN_10DE&DEV_2484\r\n";
    struct Case {
        const char* name;
        std::string text;
        KeyedEntries entries;  // as the scanner reads them
    };
    const Case cases[] = {
        {"PlainLines", other + "%D% = S1, PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA\r\n" + other,
         {{"%D%", "S1", "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_3F9B17AA"}}},
        {"AnyCase", "%d% = s1, pci\\ven_10de&Dev_1C8d\n", {{"%d%", "s1", "pci\\ven_10de&Dev_1C8d"}}},
        {"SeveralIdsAndAnOfferingOne", "%D% = S1, PCI\\VEN_8086&DEV_0001, PCI\\CC_0300\r\n",
         {{"%D%", "S1", "PCI\\VEN_8086&DEV_0001", "PCI\\CC_0300"}}},
        {"QuotesCutTheText", "%D% = S1, \"PCI\\VEN_10DE&\"DEV_1C8D\r\n%D% = S1, PCI\\VEN_10DE\"&DEV_1C8D\"\r\n",
         {{"%D%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}, {"%D%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}}},
        {"TheTextOnALineThatContinues", "%D% = S1, \\\r\n    PCI\\VEN_10DE&DEV_1C8D ; continued\r\n" + other,
         {{"%D%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}}},
        {"ContinuedWithACommentAfterTheBackslash", "%D% = S1, PCI\\VEN_10DE& \\ ; c\r\nDEV_1C8D\r\n",
         {{"%D%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}}},
        {"TheTextCutByAContinuation", "%D% = S1, PCI\\VEN_10DE&\\\r\n  DEV_1C8D\r\n", {{"%D%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}}},
        {"BackslashesThatContinueNothing", "%D% = S1, PCI\\VEN_10DE&DEV_2484\\x\r\n%E% = S1, PCI\\VEN_10DE&DEV_1C8D\r\n",
         {{"%E%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}}},
        {"CommentsHoldNoEntry", "; %D% = S1, PCI\\VEN_10DE&DEV_1C8D\r\n%D% = S2 ; PCI\\VEN_10DE&DEV_1C8D\r\n", {}},
        {"LastLineWithoutLineEnd", other + "%D% = S1, PCI\\VEN_10DE&DEV_1C8D", {{"%D%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}}},
        {"ContinuedPastTheEnd", "%D% = S1, PCI\\VEN_10DE&DEV_1C8D \\", {{"%D%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}}},
        {"NoTextAnywhere", other + other + "\r\n; c\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyedEntries expected = ScannerEntriesHolding(c.text, texts);
        EXPECT_EQ(expected, c.entries) << "the scanner";
        ExpectFinderAsScanner(c.text, texts, expected);
    }
}

// The install section of a models line as the check of mfg.dat's lines looks for it: a name
// whose letters stand in every line of a models section ("Section"), found where the scanner
// reads it whatever stands around it, and only there.
TEST(TextLineFinder, PassesTheEntriesNamingAnInstallSectionThatTheScannerReads)
{
    const std::vector<std::string> texts = {"section045"};
    const std::string other = "%D.2484% = Section046, PCI\\VEN_10DE&DEV_2484&SUBSYS_00451045\r\n";
    const std::string padding(61, ' ');  // puts the next name across a 64-byte step
    struct Case {
        const char* name;
        std::string text;
        KeyedEntries entries;  // as the scanner reads them
        bool atTheEnd = false;  // the text ends with it
    };
    const Case cases[] = {
        {"PlainLine", "%D% = Section045, PCI\\VEN_10DE&DEV_1\r\n", {{"%D%", "Section045", "PCI\\VEN_10DE&DEV_1"}}},
        {"AnyCase", "%D% = sECTION045\n", {{"%D%", "sECTION045"}}},
        {"SplitByAContinuation", "%D% = Sec \\\r\n   tion045, PCI\\VEN_10DE&DEV_1\r\n", {{"%D%", "Section045", "PCI\\VEN_10DE&DEV_1"}}},
        {"SplitByBackslashesAndAComment", "%D% = Sec\\\\ \\ ; c\r\ntion045\r\n", {{"%D%", "Section045"}}},
        {"SplitByQuotes", "%D% = Sec\"\"tion045\r\n%E% = \"Sec\"tion\"045\"\r\n", {{"%D%", "Section045"}, {"%E%", "Section045"}}},
        {"InQuotesWithASemicolon", "%D% = \"Section045;x\", PCI\\VEN_10DE&DEV_1\r\n", {{"%D%", "Section045;x", "PCI\\VEN_10DE&DEV_1"}}},
        {"OnlyInAComment", "; %D% = Section045\r\n%D% = Section046 ; Section045\r\n", {}},
        {"OnlyInAKey", "Section045 = Section046, PCI\\VEN_10DE&DEV_1\r\n", {}},
        {"AcrossTheSearchSteps", padding + "%D% = Section045\r\n" + padding + padding + "%E% = SECTION045\r\n",
         {{"%D%", "Section045"}, {"%E%", "SECTION045"}}},
        {"AtTheEndWithoutLineEnd", "%D% = Section045", {{"%D%", "Section045"}}, true},
        {"OtherSectionsOnly", "%D% = Section0451\r\n%E% = Section04, 5\r\n", {{"%D%", "Section0451"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines of other devices around it: the search reads it in its steps of many bytes, not
        // only in the last few bytes of a run.
        const std::string text = other + other + c.text + (c.atTheEnd ? "" : other + other);
        const KeyedEntries expected = ScannerEntriesHolding(text, texts);
        EXPECT_EQ(expected, c.entries) << "the scanner";
        ExpectFinderAsScanner(text, texts, expected);
    }
}

// Lines put together from pieces that make one of the texts, or nearly, in either case, quotes,
// a "\" that continues or not, comments and lone CRs, some long enough that a text may stand
// across the 64-byte steps of the search: the finder must never pass over an entry holding a
// text that the scanner reads.
TEST(TextLineFinder, PassesOverNoEntryHoldingATextThatTheScannerReads)
{
    struct Setup {
        std::vector<std::string> texts;
        std::vector<const char*> pieces;
    };
    const Setup setups[] = {
        {{"ven_10de&dev_1c8d"},
         {"VEN_10DE&DEV_1C8D", "ven_10de&dev_1c8", "VEN_10DE&", "DEV_1C8D", "PCI\\", "\"", "\\", " \\", "\\ ; c", ";", ",",
          " = ", "=", " ", "\t", "\r", "%K%", "S1", "\"\"", "x\\y"}},
        // Install sections, as the check of mfg.dat's lines looks for them.
        {{"section045", "section7"},
         {"Section045", "SECTION04", "Sec", "tion045", "5", "Section7", "section", "PCI\\VEN", "\"", "\\", " \\", "\\ ; c",
          ";", ",", " = ", " ", "\r", "%K%", "\"\""}},
    };
    std::mt19937 random(20270101);
    for (const Setup& setup : setups) {
        const std::vector<std::string>& texts = setup.texts;
        const auto& pieces = setup.pieces;
        for (int round = 0; round < 300; ++round) {
            std::string text;
            const int lines = 1 + static_cast<int>(random() % 20);
            for (int line = 0; line < lines; ++line) {
                if (random() % 3 == 0) text += std::string(random() % 70, 'v');
                // Now and then a line of thousands of bytes, across many steps of the search.
                if (random() % 12 == 0) text += std::string(1000 + random() % 4000, 'v');
                const int parts = static_cast<int>(random() % 6);
                for (int part = 0; part < parts; ++part) text += pieces[random() % std::size(pieces)];
                if (line + 1 < lines || random() % 2 == 0) text += random() % 3 == 0 ? "\n" : "\r\n";
            }
            SCOPED_TRACE(::testing::PrintToString(text));
            const KeyedEntries expected = ScannerEntriesHolding(text, texts);
            const std::string_view whole = text;
            EXPECT_EQ(FinderEntriesHolding({whole}, texts), expected) << "one run";
            std::size_t cut = text.empty() ? 0 : random() % (text.size() + 1);
            if (cut > 0 && cut < text.size() && text[cut - 1] == '\r' && text[cut] == '\n') ++cut;
            EXPECT_EQ(FinderEntriesHolding({whole.substr(0, cut), whole.substr(cut)}, texts), expected) << "cut at " << cut;
        }
    }
}

TEST(TextLineFinder, GivesItsScannerOnlyTheLinesThatMayHoldAText)
{
    // A models section of other devices, one line of the chip among them, one continued entry.
    std::string text;
    for (int i = 0; i < 50; ++i) text += "%D.2484.000" + std::to_string(i % 10) + "% = S2, PCI\\VEN_10DE&DEV_2484&SUBSYS_0000" + std::to_string(10 + i) + "\r\n";
    text += "%D.1C8D% = S1, PCI\\VEN_10DE&DEV_1C8D\r\n%D.2485% = S2, \\\r\n PCI\\VEN_10DE&DEV_2485\r\n";
    std::size_t lines = 0;
    const KeyedEntries held = FinderEntriesHolding({text}, {"ven_10de&dev_1c8d"}, &lines);
    EXPECT_EQ(held, (KeyedEntries{{"%D.1C8D%", "S1", "PCI\\VEN_10DE&DEV_1C8D"}}));
    EXPECT_EQ(lines, 3u);
}

TEST(SectionNames, CompareIgnoringAsciiCase)
{
    EXPECT_TRUE(EqualsIgnoringAsciiCase("Manufacturer", "mANUFACTURER"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("Strings", "Strings.0411"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("Strings", "Strings "));
    // Only A to Z: the bytes of other characters are compared as they are.
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\x82\x60", "\x82\x80"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));
}

}  // namespace
}  // namespace inf_syntax_test
