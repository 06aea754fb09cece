// Whole jobs: several files, failures part-way, nothing lost, and a second run that changes
// nothing.
#include "platform/TestSeams.h"
#include "platform/platform.h"
#include "rewriter/CInfRewriter.h"
#include "rewriter/PathText.h"
#include "rewriter/Messages.h"
#include "rewriter/RewriteFolder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using testfiles::FileHolds;
using testfiles::TempDir;

const std::string kSigLine = "; Rewrite by \"TESSALY\" http://tessaly.example.org/ Version 0.00\r\n";

std::string Inf(const std::string& tag)
{
    return "; " + tag + "\n[NVIDIA.Mfg]\nHKR,,Modes,,640x480 800x600\n[nv_ClearRegistrySwitches]\n[Strings]\nN=\"" + tag +
           "\"\n";
}

std::string Rewritten(const std::string& tag)
{
    return kSigLine + "; " + tag +
           "\r\n[NVIDIA.Mfg]\r\nM1\r\nHKR,,Modes,,1400x1050 640x480 800x600\r\n[nv_ClearRegistrySwitches]\r\nC1\r\n"
           "[Strings]\r\nS1\r\nN=\"" +
           tag + "\"\r\n";
}

// A package folder and the program folder with one-line data files.
class JobTest : public ::testing::Test {
protected:
    JobTest()
    {
        program.SetDataFile("mfg.dat", "M1\n");
        program.SetDataFile("CRS.dat", "C1\n");
        program.SetDataFile("Strings.dat", "S1\n");
    }

    bool Run() { return Run(package.Path()); }

    bool Run(const std::string& folder)
    {
        messages.clear();
        return RewriteFolder(folder, [&](std::string_view m) { messages.emplace_back(m); });
    }

    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const auto& name : testfiles::ListTree(package.Path())) files[name] = *testfiles::ReadFile(package / name);
        return files;
    }

    testfiles::ProgramFolder program;
    TempDir package;
    std::vector<std::string> messages;
};

TEST_F(JobTest, WholeTreeIsRewrittenOnceAndNamesAreLowered)
{
    testfiles::WriteFile(package / "OEMSETUP.INF", Inf("a"));
    testfiles::WriteFile(package / "Display/Nv4_Disp.Inf", Inf("b"));
    testfiles::WriteFile(package / "Display/readme.txt", "keep\n");
    ASSERT_TRUE(Run());
    EXPECT_TRUE(messages.empty());
    const auto first = Snapshot();
    EXPECT_EQ(first, (std::map<std::string, std::string>{{hostfiles::AfterLowering("Display/Nv4_Disp.Inf"), Rewritten("b")},
                                                          {"Display/readme.txt", "keep\n"},
                                                          {hostfiles::AfterLowering("OEMSETUP.INF"), Rewritten("a")}}));
    // A second run: success again, and not a byte changes.
    ASSERT_TRUE(Run());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Snapshot(), first);
}

TEST_F(JobTest, SkippedFileKeepsItsUpperCaseName)
{
    testfiles::WriteFile(package / "DONE.INF", Rewritten("x"));
    ASSERT_TRUE(Run());
    EXPECT_EQ(testfiles::ListDir(package.Path()), std::vector<std::string>{"DONE.INF"});
    EXPECT_PRED_FORMAT2(FileHolds, package / "DONE.INF", Rewritten("x"));
}

TEST_F(JobTest, FolderNamedLikeInfStopsTheJobAfterTheFilesBeforeIt)
{
    // Five entries in list order; the third is a folder, which cannot be read as a text file.
    testfiles::WriteFile(package / "a.inf", Inf("a"));
    testfiles::WriteFile(package / "b.inf", Inf("b"));
    testfiles::MakeDirs(package / "c.inf");
    testfiles::WriteFile(package / "d.inf", Inf("d"));
    testfiles::WriteFile(package / "e.inf", Inf("e"));
    EXPECT_FALSE(Run());
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgRewriteFailed)});
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{
                              {"a.inf", Rewritten("a")}, {"b.inf", Rewritten("b")}, {"d.inf", Inf("d")}, {"e.inf", Inf("e")}}));
    EXPECT_EQ(testfiles::ListDir(package.Path()), (std::vector<std::string>{"a.inf", "b.inf", "c.inf", "d.inf", "e.inf"}));
}

TEST_F(JobTest, NoInfFileShowsTheNotFoundMessageOnly)
{
    testfiles::WriteFile(package / "readme.txt", "x");
    testfiles::WriteFile(package / "sub/a.info", "x");
    EXPECT_FALSE(Run());
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgNoInfFound)});
    EXPECT_PRED_FORMAT2(FileHolds, package / "readme.txt", "x");
}

// ---- Fault injection: one failure at a time at every point of one file's rewrite ----------

struct Fault {
    platform::FileOp op;
    std::string pathSuffix;  // the operation's path ends with this
    int occurrence;          // 1 = the first such operation fails
};

// What stays after the failure.
enum class Left {
    Original,             // the INF file exactly as it was, no temporary file
    RewriteUnderOldName,  // a failed rename to the lower-case name after the rewrite replaced
                          // the upper-case original
};

struct FaultCase {
    const char* name;
    Fault fault;
    Left left;
    FailedEntry entry;  // what the report names
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

struct FaultState {
    Fault fault;
    int seen = 0;
};

bool InjectFault(platform::FileOp op, const std::string& path, void* context)
{
    auto* state = static_cast<FaultState*>(context);
    // The suffix is compared ignoring case: the file is read and replaced as B.INF, then renamed
    // to b.inf.
    const auto& suffix = state->fault.pathSuffix;
    if (op != state->fault.op || path.size() < suffix.size() ||
        ToLowerCopy(path.substr(path.size() - suffix.size())) != ToLowerCopy(suffix))
        return false;
    return ++state->seen == state->fault.occurrence;
}

class ScopedFault {
public:
    explicit ScopedFault(const Fault& fault) : m_state{fault} { platform::SetFaultHook(&InjectFault, &m_state); }
    ~ScopedFault() { platform::SetFaultHook(nullptr, nullptr); }
    int Seen() const { return m_state.seen; }

private:
    FaultState m_state;
};

class FaultInjection : public JobTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Big enough for several writes of the output buffer; a.inf before and c.inf after.
    // Named in upper case, so that replacing it both removes and renames.
    std::string WritePackage()
    {
        std::string big = Inf("b");
        while (big.size() < 600 * 1024) big += "HKR,,Filler,,0123456789abcdef0123456789abcdef\n";
        testfiles::WriteFile(package / "a.inf", Inf("a"));
        testfiles::WriteFile(package / "B.INF", big);
        testfiles::WriteFile(package / "c.inf", Inf("c"));
        return big;
    }
};

TEST_P(FaultInjection, InfFileIsOriginalOrCompleteRewrite)
{
    using platform::FileOp;
    const auto& c = GetParam();
    const std::string big = WritePackage();
    std::string bigRewritten;
    {
        TempDir reference;
        testfiles::WriteFile(reference / "b.inf", big);
        ASSERT_TRUE(Run(reference.Path()));
        bigRewritten = *testfiles::ReadFile(reference / "b.inf");
    }

    bool ok = true;
    {
        ScopedFault fault(c.fault);
        ok = Run();
        ASSERT_EQ(fault.Seen(), c.fault.occurrence) << "the fault point was reached";
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgRewriteFailed)});
    std::map<std::string, std::string> expected{{"a.inf", Rewritten("a")}, {"c.inf", Inf("c")}};
    switch (c.left) {
    case Left::Original:
        expected["B.INF"] = big;
        break;
    case Left::RewriteUnderOldName:
        expected["B.INF"] = bigRewritten;
        break;
    }
    const auto files = Snapshot();
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(files.count(name)) << name << " is missing";
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, bytes, files.at(name)) << name;
    }

    // Once the fault is gone, a second run completes the job.
    if (c.left != Left::Original) return;
    ASSERT_TRUE(Run());
    std::vector<std::string> names{"a.inf", hostfiles::AfterLowering("B.INF"), "c.inf"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(testfiles::ListDir(package.Path()), names);
    EXPECT_PRED_FORMAT2(FileHolds, package / "b.inf", bigRewritten);
}

// The failure names the entry the fault hit and gives the injected error's text.
TEST_P(FaultInjection, ReportNamesTheEntryAndTheReason)
{
#ifdef _WIN32
    const platform::DWORD injected = ERROR_IO_DEVICE;
#else
    const platform::DWORD injected = EIO;
#endif
    const auto& c = GetParam();
    WritePackage();
    JobReport report;
    {
        ScopedFault fault(c.fault);
        report = RunRewriteJob(package.Path());
        ASSERT_EQ(fault.Seen(), c.fault.occurrence) << "the fault point was reached";
    }
    EXPECT_EQ(report.result, JobResult::Failed);
    const FileReport* failure = FailureOf(report);
    ASSERT_NE(failure, nullptr);
    const std::string listed = ToLowerCopy(package / "B.INF");
    EXPECT_EQ(failure->path, listed);
    EXPECT_EQ(failure->foundPath, package / "B.INF");
    EXPECT_EQ(failure->failedEntry, c.entry);
    // The file is read and replaced under the name it was found by.
    switch (c.entry) {
    case FailedEntry::TemporaryFile:
        EXPECT_EQ(failure->failedPath, package / "B.INF.tmp");
        break;
    case FailedEntry::DataFile:
        EXPECT_EQ(failure->failedPath, testfiles::Join(program.Path(), "CRS.dat"));
        break;
    default:
        EXPECT_EQ(failure->failedPath, package / "B.INF");
        break;
    }
    EXPECT_EQ(failure->reason, platform::ErrorText(injected));
    EXPECT_EQ(report.notReached, std::vector<std::string>{package / "c.inf"});
}

const FaultCase kFaultPoints[] = {
    FaultCase{"OpenForReading", {platform::FileOp::OpenRead, "b.inf", 1}, Left::Original, FailedEntry::InfFile},
    FaultCase{"CreateTemporary", {platform::FileOp::Create, "b.inf.tmp", 1}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"FirstRead", {platform::FileOp::Read, "b.inf", 1}, Left::Original, FailedEntry::InfFile},
    FaultCase{"ReadPartWay", {platform::FileOp::Read, "b.inf", 3}, Left::Original, FailedEntry::InfFile},
    FaultCase{"FirstWrite", {platform::FileOp::Write, "b.inf.tmp", 1}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"WritePartWay", {platform::FileOp::Write, "b.inf.tmp", 3}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"ReadDataFile", {platform::FileOp::Read, "CRS.dat", 3}, Left::Original, FailedEntry::DataFile},
    FaultCase{"Flush", {platform::FileOp::Flush, "b.inf.tmp", 1}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"CloseTemporary", {platform::FileOp::Close, "b.inf.tmp", 1}, Left::Original, FailedEntry::TemporaryFile},
    FaultCase{"CloseInf", {platform::FileOp::Close, "b.inf", 1}, Left::Original, FailedEntry::InfFile},
    // The replace over the file's own name, in one step, then the rename to the lower-case name.
    FaultCase{"RenameTemporary", {platform::FileOp::Move, "b.inf", 1}, Left::Original, FailedEntry::InfFile},
    FaultCase{"RenameToLowerCase", {platform::FileOp::Move, "b.inf", 2}, Left::RewriteUnderOldName, FailedEntry::InfFile},
};

INSTANTIATE_TEST_SUITE_P(
    EveryPoint, FaultInjection, ::testing::ValuesIn(kFaultPoints),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32
TEST_F(JobTest, ReadOnlyInfFileIsReportedAndStaysIntact)
{
    // Windows refuses to replace a read-only file: the job must say so, not claim success.
    testfiles::WriteFile(package / "a.inf", Inf("a"));
    ASSERT_TRUE(::SetFileAttributesA((package / "a.inf").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(Run());
    EXPECT_EQ(messages, std::vector<std::string>{std::string(kMsgRewriteFailed)});
    ::SetFileAttributesA((package / "a.inf").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Snapshot(), (std::map<std::string, std::string>{{"a.inf", Inf("a")}}));
}
#endif

// ---- Program folder ------------------------------------------------------------------------

// Each case names the program folder on both platforms: on Windows a backslash separates too;
// natively it is an ordinary character of a name. A leading drive (a letter and a colon) is
// kept on every platform, though a POSIX program file never starts with one.
struct ProgramFolderCase {
    const char* name;
    bool cp932;
    std::string moduleFileName;
    std::string onWindows;
    std::string onPosix;
};

void PrintTo(const ProgramFolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramFolder : public ::testing::TestWithParam<ProgramFolderCase> {};

TEST_P(ProgramFolder, CutAfterTheLastSeparator)
{
    const auto& c = GetParam();
#ifdef _WIN32
    const std::string& expected = c.onWindows;
#else
    const std::string& expected = c.onPosix;
#endif
    const platform::ScopedLeadByteRule rule(c.cp932 ? &platform::IsCodePage932LeadByte : [](unsigned char) { return false; });
    EXPECT_EQ(ProgramFolderOf(c.moduleFileName), expected);
    // The job takes it from the program's file name.
    const platform::ScopedModuleFileName module(c.moduleFileName);
    EXPECT_EQ(CInfRewriter("x").ProgramDir(), expected);
}

// 表 (95 5C) and ソ (83 5C): their second byte is a backslash's code.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFolder,
    ::testing::Values(
        ProgramFolderCase{"Posix", false, "/opt/tessaly/tessaly-cli", "/opt/tessaly/", "/opt/tessaly/"},
        ProgramFolderCase{"PosixRoot", false, "/tessaly-cli", "/", "/"},
        ProgramFolderCase{"NoFolder", false, "tessaly-cli", "", ""},
        ProgramFolderCase{"BackslashInName", false, "/opt/a\\tessaly-cli", "/opt/a\\", "/opt/"},
        ProgramFolderCase{"Windows", false, "C:\\Tools\\TESSALY.exe", "C:\\Tools\\", "C:"},
        ProgramFolderCase{"DriveRoot", false, "D:\\TESSALY.exe", "D:\\", "D:"},
        ProgramFolderCase{"ForwardSlash", false, "C:/Tools/sub\\TESSALY.exe", "C:/Tools/sub\\", "C:/Tools/"},
        ProgramFolderCase{"DoubleByteFolder", true, "C:\\\x95\x5C\\\x83\x5C\\TESSALY.exe", "C:\\\x95\x5C\\\x83\x5C\\", "C:"},
        ProgramFolderCase{"DoubleByteFileName", true, "C:\\a\\\x83\x5C.exe", "C:\\a\\", "C:"},
        ProgramFolderCase{"WithoutCodePageSecondByteCuts", false, "C:\\a\\\x83\x5C" "b.exe", "C:\\a\\\x83\x5C", "C:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramFolderReal, IsTheRunningProgramsFolder)
{
    char name[platform::kMaxPath] = {};
    ASSERT_GT(platform::GetModuleFileNameA(nullptr, name, platform::kMaxPath), 0u);
    const CInfRewriter job("x");
    ASSERT_FALSE(job.ProgramDir().empty());
    EXPECT_TRUE(platform::IsPathSeparator(job.ProgramDir().back()));
    EXPECT_EQ(std::string(name).rfind(job.ProgramDir(), 0), 0u) << name;
    EXPECT_TRUE(testfiles::Exists(name)) << name;
}

}  // namespace
