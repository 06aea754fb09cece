// Names with characters beyond the ANSI code page. Windows stores names in UTF-16; under code
// page 932 (the tests run under it) a name such as "über.inf" has no ANSI spelling, and the ANSI
// listing gives a look-alike ("uber.inf") that may be another file's name. Such an entry is
// never opened, rewritten or reported as done through a look-alike: the job fails at it with its
// reason, and nothing is lost. On POSIX a name is its bytes: every name is spelled, and such a
// file is rewritten as any other.
#include "rewriter/report/JobReport.h"
#include "rewriter/report/Messages.h"
#include "rewriter/report/ReportText.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/InfFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace name_spelling_test {
namespace {

namespace fs = std::filesystem;
using testfiles::kSigLine;

std::string Inf(const std::string& tag)
{
    return "; " + tag + "\r\n[NVIDIA.Mfg]\r\nHKR,,Modes,,640x480 800x600\r\n[nv_ClearRegistrySwitches]\r\n[Strings]\r\n";
}

std::string Rewritten(const std::string& tag)
{
    return kSigLine + "; " + tag +
           "\r\n[NVIDIA.Mfg]\r\nM1\r\nHKR,,Modes,,1400x1050 640x480 800x600\r\n[nv_ClearRegistrySwitches]\r\nC1\r\n"
           "[Strings]\r\nS1\r\n";
}

// Files named in UTF-8 and made, read and listed through the C++ library, which uses the
// system's own names (UTF-16 on Windows), not the program's platform layer.
void Write(const std::string& root, const std::string& relative, const std::string& bytes)
{
    const fs::path path = fs::u8path(root) / fs::u8path(relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << relative;
}

// Every file below root by its relative UTF-8 name ('/' separators), with its bytes.
std::map<std::string, std::string> Files(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(root))) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), fs::u8path(root)).generic_u8string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// UTF-8 text in the ANSI code page (code page 932 under Windows; natively the same bytes).
std::string Ansi(const std::string& utf8)
{
#ifdef _WIN32
    const std::wstring wide = fs::u8path(utf8).wstring();
    const int n = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], n, nullptr, nullptr);
    return ansi;
#else
    return utf8;
#endif
}

struct SpellingCase {
    const char* name;
    std::vector<std::string> files;  // relative UTF-8 names; each holds Inf(its name)
    // Windows under code page 932: the entry the job fails at (its UTF-8 name, relative), and how
    // the report shows it (UTF-8 here; each character the code page lacks as <U+XXXX>). Empty:
    // the job completes.
    const char* failsAt;
    const char* shown;
};

void PrintTo(const SpellingCase& c, std::ostream* os)
{
    *os << c.name;
}

class NameSpelling : public ::testing::TestWithParam<SpellingCase> {
protected:
    testfiles::ProgramFolder program{testfiles::kOneLineData};
    testfiles::TempDir package;
};

TEST_P(NameSpelling, NeverRewrittenThroughALookAlike)
{
    const SpellingCase& c = GetParam();
    std::map<std::string, std::string> before;
    for (const std::string& name : c.files) {
        Write(package.Path(), name, Inf(name));
        before[name] = Inf(name);
    }

    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});

    // Every file is there under its own name, no other file besides (no temporary file), and
    // each holds its original or its rewrite: nothing lost, nothing written twice.
    const std::map<std::string, std::string> after = Files(package.Path());
    std::size_t changed = 0;
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
        ASSERT_EQ(after.count(name), 1u) << name;
        if (after.at(name) == bytes) continue;
        EXPECT_EQ(after.at(name), Rewritten(name)) << name;
        ++changed;
    }
    // The report says done for exactly the files that changed.
    const JobCounts counts = CountsOf(report);
    EXPECT_EQ(counts.rewritten, changed);
    std::size_t infFiles = 0;
    for (const std::string& name : c.files) infFiles += name.size() > 4 && name.compare(name.size() - 4, 4, ".inf") == 0;

#ifdef _WIN32
    const bool fails = c.failsAt[0] != '\0';
#else
    const bool fails = false;  // every name is spelled
#endif
    if (!fails) {
        EXPECT_EQ(report.result, JobResult::Completed);
        EXPECT_EQ(changed, infFiles);
        return;
    }
    EXPECT_EQ(report.result, JobResult::Failed);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->foundPath, package / Ansi(c.shown));
    EXPECT_TRUE(failure->nameNotInCodePage);
    // A folder's files are never listed; a file is listed, and fails.
    std::size_t inside = 0;
    for (const std::string& name : c.files) inside += name.rfind(std::string(c.failsAt) + "/", 0) == 0;
    const bool folder = inside > 0;
    EXPECT_EQ(failure->failedEntry, folder ? FailedEntry::Folder : FailedEntry::InfFile);
    EXPECT_EQ(counts.failed, folder ? 0u : 1u);
    // The entries listed before it were rewritten; those after it are untouched, not reached.
    for (const FileReport& file : report.files) {
        if (&file == failure) continue;
        EXPECT_EQ(file.fate, FileFate::Rewritten) << file.foundPath;
    }
    EXPECT_EQ(changed + counts.failed + report.notReached.size() + inside, infFiles);
    // Told in English on the command line, in the dialog's own language in its message.
    const PathDisplay paths(report);
    EXPECT_NE(FailureText(*failure, paths).find(std::string(kNameNotInCodePage)), std::string::npos)
        << FailureText(*failure, paths);
    EXPECT_EQ(MessageTextOf(report),
              std::string(kMsgRewriteFailed) + "\n" + paths.Show(*failure) + ": " + std::string(kMsgNameNotInCodePage));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameSpelling,
    ::testing::Values(
        // The listing in the ANSI code page gave über.inf as uber.inf: that one was rewritten
        // for both and reported twice, über.inf never.
        SpellingCase{"FileBesideItsLookAlike", {u8"\u00FCber.inf", "uber.inf"}, u8"\u00FCber.inf", "<U+00FC>ber.inf"},
        SpellingCase{"FolderBesideItsLookAlike", {u8"\u00FCber/a.inf", "uber/a.inf"}, u8"\u00FCber", "<U+00FC>ber"},
        // A character beyond the basic plane (a surrogate pair in UTF-16).
        SpellingCase{"OutsideTheBasicPlane", {u8"\U0001F5A5.inf"}, u8"\U0001F5A5.inf", "<U+1F5A5>.inf"},
        // Spelled partly: the characters the code page has stay as they are.
        SpellingCase{"MixedWithJapanese", {u8"\u8868\u793A\u00E9.inf"}, u8"\u8868\u793A\u00E9.inf",
                     u8"\u8868\u793A<U+00E9>.inf"},
        // Names the code page spells, through the same wide listing: rewritten as ever (the second
        // byte of 表 in code page 932 has a backslash's code).
        SpellingCase{"JapaneseNames", {u8"\u8868\u793A.inf", u8"\u8868/a.inf"}, "", ""},
        // Names that the job would not touch anyway are passed over.
        SpellingCase{"NoInfName", {u8"\u00FCber.txt", "a.inf"}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32
// The dialog's reason is Japanese text stored as code page 932 bytes, as its other messages are.
TEST(NameSpellingMessage, IsCodePage932Japanese)
{
    const std::string_view bytes = kMsgNameNotInCodePage;
    wchar_t text[256] = {};
    const int n = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), text, 255);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::wstring(text, static_cast<std::size_t>(n)),
              L"\u540D\u524D\u306B\u3053\u306E\u30B7\u30B9\u30C6\u30E0\u306E\u6587\u5B57\u30B3\u30FC\u30C9\u3067"
              L"\u8868\u305B\u306A\u3044\u6587\u5B57\u304C\u542B\u307E\u308C\u3066\u3044\u308B\u305F\u3081\u3001"
              L"\u958B\u3051\u307E\u305B\u3093\uFF08\u305D\u306E\u6587\u5B57\u306F <U+XXXX> \u3068\u8868\u793A"
              L"\u3057\u3066\u3044\u307E\u3059\uFF09");
}
#endif

}  // namespace
}  // namespace name_spelling_test
