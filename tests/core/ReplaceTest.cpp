// How a rewrite takes an INF file's place: never through an entry the job did not create (a
// file, link or folder left where the temporary file would go), never over another file whose
// name differs only in case, never through a link to what it points to; keeping the file's
// mode, owner and attributes; and creating nothing for a file already rewritten.
#include "platform/TestSeams.h"
#include "platform/platform.h"
#include "rewriter/job/CInfRewriter.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/InfFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <map>
#include <string>
#include <vector>

namespace replace_test {
namespace {

using testfiles::FileHolds;
using testfiles::TempDir;

using testfiles::Inf;
using testfiles::Rewritten;

class ReplaceTest : public ::testing::Test {
protected:
    // The found paths of the reports, relative to the package, with '/' separators.
    std::string Relative(const std::string& path) const
    {
        std::string relative = path.substr(std::min(path.size(), package.Path().size() + 1));
        std::replace(relative.begin(), relative.end(), platform::kPathSeparator, '/');
        return relative;
    }

    testfiles::ProgramFolder program{testfiles::kOneLineData};
    TempDir package;
    TempDir outside;  // a folder beside the package, never part of a job
};

// ---- Entries left where the temporary file would go ----------------------------------------

enum class Kind {
    File,      // content: its bytes
    Folder,    // content: the bytes of the file "inner" inside it
    Symlink,   // content: the name of its target in the outside folder
    HardLink,  // content: the name of the package file it is a second name of
};

struct Entry {
    std::string name;
    Kind kind;
    std::string content;
};

struct LeftoverCase {
    const char* name;
    std::string inf;            // x.inf before the job
    std::vector<Entry> beside;  // made before the job; each must be as it was afterwards
    bool nameTaken;             // the report tells that the temporary file's usual name was taken
};

void PrintTo(const LeftoverCase& c, std::ostream* os)
{
    *os << c.name;
}

class Leftover : public ReplaceTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(Leftover, IsNeverOpenedAndTheJobGoesOn)
{
    const auto& c = GetParam();
    if (!hostfiles::Available()) GTEST_SKIP() << "links are made by the host's shell, which Windows lacks";
    const std::string secret = "secret\n";
    testfiles::WriteFile(outside / "secret.txt", secret);
    testfiles::WriteFile(package / "x.inf", c.inf);
    std::vector<std::string> names{"x.inf"};
    for (const auto& e : c.beside) {
        const std::string path = package / e.name;
        switch (e.kind) {
        case Kind::File:
            hostfiles::WriteExactly(path, e.content);
            break;
        case Kind::Folder:
            hostfiles::WriteExactly(testfiles::Join(path, "inner"), e.content);
            break;
        case Kind::Symlink:
            hostfiles::Symlink(outside / e.content, path);
            break;
        case Kind::HardLink:
            hostfiles::HardLink(package / e.content, path);
            break;
        }
        // Wine's folder listing leaves out a link whose target is missing (only secret.txt is
        // there); the link itself is checked below.
        const bool dangling = e.kind == Kind::Symlink && e.content != "secret.txt";
        if (!(dangling && hostfiles::RunningUnderWine())) names.push_back(e.name);
    }
    std::sort(names.begin(), names.end());

    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});

    EXPECT_EQ(report.result, JobResult::Completed);
    ASSERT_EQ(report.files.size(), 1u);
    const bool rewrite = c.inf != Rewritten("x");
    EXPECT_EQ(report.files[0].fate, rewrite ? FileFate::Rewritten : FileFate::AlreadyRewritten);
    EXPECT_EQ(report.files[0].temporaryNameTaken, c.nameTaken);
    EXPECT_PRED_FORMAT2(FileHolds, package / "x.inf", Rewritten("x"));
    EXPECT_EQ(hostfiles::ReadLink(package / "x.inf"), std::nullopt) << "x.inf is a link";
    EXPECT_EQ(testfiles::ListDir(package.Path()), names) << "a stray temporary file, or an entry gone";
    for (const auto& e : c.beside) {
        const std::string path = package / e.name;
        switch (e.kind) {
        case Kind::File:
            EXPECT_PRED_FORMAT2(FileHolds, path, e.content);
            break;
        case Kind::Folder:
            EXPECT_PRED_FORMAT2(FileHolds, testfiles::Join(path, "inner"), e.content);
            break;
        case Kind::Symlink:
            EXPECT_EQ(hostfiles::ReadLink(path), hostfiles::HostName(outside / e.content)) << e.name;
            break;
        case Kind::HardLink:
            // It keeps the bytes the file had: the rewrite is a new file.
            EXPECT_PRED_FORMAT2(FileHolds, path, c.inf);
            break;
        }
    }
    EXPECT_EQ(testfiles::ListDir(outside.Path()), std::vector<std::string>{"secret.txt"});
    EXPECT_PRED_FORMAT2(FileHolds, outside / "secret.txt", secret);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Leftover,
    ::testing::Values(
        LeftoverCase{"PlainFile", Inf("x"), {{"x.inf.tmp", Kind::File, std::string(5000, 'j')}}, true},
        LeftoverCase{"SymlinkToAFileOutside", Inf("x"), {{"x.inf.tmp", Kind::Symlink, "secret.txt"}}, true},
        LeftoverCase{"DanglingSymlink", Inf("x"), {{"x.inf.tmp", Kind::Symlink, "missing.txt"}}, true},
        LeftoverCase{"HardLinkToTheInfFile", Inf("x"), {{"x.inf.tmp", Kind::HardLink, "x.inf"}}, true},
        LeftoverCase{"Folder", Inf("x"), {{"x.inf.tmp", Kind::Folder, "inner\n"}}, true},
        LeftoverCase{"NumberedNameTakenToo", Inf("x"),
                     {{"x.inf.tmp", Kind::File, "first\n"}, {"x.inf.1.tmp", Kind::File, "second\n"}}, true},
        // A file already rewritten is decided on before any temporary file is thought of.
        LeftoverCase{"BesideAFileAlreadyRewritten", Rewritten("x"), {{"x.inf.tmp", Kind::File, "junk"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Names that differ only in case ----------------------------------------------------------

using Files = std::vector<std::pair<std::string, std::string>>;  // relative path, bytes

struct TwinsCase {
    const char* name;
    Files before;
    std::string folder;  // the job's folder, relative to the package ("" for the package)
    Files after;         // every file afterwards
    std::vector<std::string> namesKept;  // rewritten under their own names, as reported
};

void PrintTo(const TwinsCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaseTwins : public ReplaceTest, public ::testing::WithParamInterface<TwinsCase> {
protected:
    Files Snapshot() const
    {
        Files files;
        for (const auto& name : testfiles::ListTree(package.Path()))
            files.emplace_back(name, testfiles::ReadFile(package / name).value_or("(unreadable)"));
        return files;
    }
};

TEST_P(CaseTwins, EachFileIsRewrittenUnderItsOwnName)
{
    const auto& c = GetParam();
    if (!hostfiles::Available()) GTEST_SKIP() << "the platform layer cannot make two names that differ only in case";
    for (const auto& [name, bytes] : c.before) hostfiles::WriteExactly(package / name, bytes);
    const std::string folder = c.folder.empty() ? package.Path() : package / c.folder;

    const JobReport report = RunRewriteJob(folder, {RuleOption::Classic});

    EXPECT_EQ(report.result, JobResult::Completed);
    std::vector<std::string> kept;
    for (const auto& file : report.files) {
        EXPECT_NE(file.fate, FileFate::Failed) << file.foundPath;
        if (file.nameKept) kept.push_back(Relative(file.foundPath));
    }
    EXPECT_EQ(kept, c.namesKept);
    Files expected = c.after;
    std::sort(expected.begin(), expected.end());
    const Files after = Snapshot();
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].first, expected[i].first);
        EXPECT_PRED_FORMAT2(testfiles::BytesEqual, expected[i].second, after[i].second) << after[i].first;
    }

    // A second run finds every file rewritten, under whichever name it has.
    const JobReport again = RunRewriteJob(folder, {RuleOption::Classic});
    EXPECT_EQ(again.result, JobResult::Completed);
    for (const auto& file : again.files) EXPECT_EQ(file.fate, FileFate::AlreadyRewritten) << file.foundPath;
    EXPECT_EQ(Snapshot(), after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaseTwins,
    ::testing::Values(
        TwinsCase{"FolderNamedFirst", {{"Pkg/x.inf", Inf("P")}, {"pkg/x.inf", Inf("p")}}, "Pkg",
                  {{"Pkg/x.inf", Rewritten("P")}, {"pkg/x.inf", Inf("p")}}, {}},
        TwinsCase{"FolderNamedSecond", {{"Pkg/x.inf", Inf("P")}, {"pkg/x.inf", Inf("p")}}, "pkg",
                  {{"Pkg/x.inf", Inf("P")}, {"pkg/x.inf", Rewritten("p")}}, {}},
        TwinsCase{"AncestorFolder", {{"Data/pkg/x.inf", Inf("D")}, {"data/pkg/x.inf", Inf("d")}}, "Data/pkg",
                  {{"Data/pkg/x.inf", Rewritten("D")}, {"data/pkg/x.inf", Inf("d")}}, {}},
        // Only the file's own name is lowered, in the folder it was found in.
        TwinsCase{"UpperCaseFileInFolderTwin", {{"Pkg/OEM.INF", Inf("P")}, {"pkg/oem.inf", Inf("p")}}, "Pkg",
                  {{hostfiles::AfterLowering("Pkg/OEM.INF"), Rewritten("P")}, {"pkg/oem.inf", Inf("p")}}, {}},
        // The lower-case name belongs to the other file: the upper-case one keeps its name.
        TwinsCase{"FileTwins", {{"OEM.INF", Inf("U")}, {"oem.inf", Inf("l")}}, "",
                  {{"OEM.INF", Rewritten("U")}, {"oem.inf", Rewritten("l")}}, {"OEM.INF"}},
        TwinsCase{"FileTwinsLowerOneRewritten", {{"DISP.INF", Inf("U")}, {"disp.inf", Rewritten("l")}}, "",
                  {{"DISP.INF", Rewritten("U")}, {"disp.inf", Rewritten("l")}}, {"DISP.INF"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary files of a batch take their names in list order, whichever thread gets there
// first: of two files whose temporary names are one name to the folder (OEM.INF.tmp and
// oem.inf.tmp ignoring case), the first listed gets its plain name on every run, the other one a
// numbered name. Here the first listed file has a long first line, so that its reading takes
// longer than the other file's whole rewrite: a thread that took the name as soon as it got
// there would give it to the second. (With one rewriting thread the files go one after the
// other anyway.)
bool RecordCreate(platform::FileOp op, const std::string& path, void* context)
{
    if (op == platform::FileOp::Create) static_cast<std::vector<std::string>*>(context)->push_back(path);
    return false;
}

TEST_F(ReplaceTest, TemporaryNamesAreTakenInListOrder)
{
    if (!hostfiles::Available()) GTEST_SKIP() << "the platform layer cannot make two names that differ only in case";
    hostfiles::WriteExactly(package / "OEM.INF", Inf("U"));
    hostfiles::WriteExactly(package / "oem.inf", Inf("l"));
    const auto listOrder = [&] {
        CInfRewriter scan(package.Path());
        scan.CollectInfFiles();
        return scan.FoundPaths();
    };
    const std::vector<std::string> listed = listOrder();
    ASSERT_EQ(listed.size(), 2u);
    hostfiles::WriteExactly(listed[0], "; " + std::string(16 << 20, 'x') + "\r\n" + Inf("first"));
    ASSERT_EQ(listOrder(), listed) << "the scan lists the files in another order once the first is written again";

    std::vector<std::string> created;
    platform::SetFaultHook(&RecordCreate, &created);
    const JobReport report = RunRewriteJob(package.Path());
    platform::SetFaultHook(nullptr, nullptr);

    ASSERT_EQ(report.result, JobResult::Completed);
    ASSERT_EQ(report.files.size(), 2u);
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.front(), listed[0] + ".tmp");
    EXPECT_EQ(report.files[0].foundPath, listed[0]);
    EXPECT_FALSE(report.files[0].temporaryNameTaken);
    // Under Wine the two temporary names are one, as on Windows; natively each is its own name.
    EXPECT_EQ(report.files[1].temporaryNameTaken, hostfiles::RunningUnderWine());
}

// ---- Links -----------------------------------------------------------------------------------

// An INF file that is a symbolic link is replaced by its rewrite, a file of its own: what the
// link pointed to stays as it was. One that is a second name of a file outside gets a new file;
// the other name keeps the old bytes.
TEST_F(ReplaceTest, LinkedInfFilesAreReplacedAndTheirTargetsKept)
{
    if (!hostfiles::Available()) GTEST_SKIP() << "links are made by the host's shell, which Windows lacks";
    testfiles::WriteFile(outside / "real.inf", Inf("r"));
    testfiles::WriteFile(outside / "hard.inf", Inf("h"));
    hostfiles::Symlink(outside / "real.inf", package / "l.inf");
    hostfiles::HardLink(outside / "hard.inf", package / "h.inf");

    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});

    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_EQ(hostfiles::ReadLink(package / "l.inf"), std::nullopt) << "still a link";
    EXPECT_PRED_FORMAT2(FileHolds, package / "l.inf", Rewritten("r"));
    EXPECT_PRED_FORMAT2(FileHolds, package / "h.inf", Rewritten("h"));
    EXPECT_PRED_FORMAT2(FileHolds, outside / "real.inf", Inf("r"));
    EXPECT_PRED_FORMAT2(FileHolds, outside / "hard.inf", Inf("h"));
    EXPECT_EQ(testfiles::ListDir(package.Path()), (std::vector<std::string>{"h.inf", "l.inf"}));
}

// ---- What the rewrite keeps of the file --------------------------------------------------

#ifndef _WIN32
struct ModeCase {
    const char* name;
    mode_t mode;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

// This thread's effective capabilities without CAP_FSETID while the object lives, as an
// ordinary user's process has them: a write to a file then clears its set-user-ID bit (and its
// set-group-ID bit with group execute), which the superuser's writes keep. Threads started
// meanwhile (the job's disk waits) inherit the set.
class WithoutFsetid {
public:
    WithoutFsetid()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[CAP_TO_INDEX(CAP_FSETID)].effective &= ~CAP_TO_MASK(CAP_FSETID);
        m_reduced = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutFsetid()
    {
        if (m_reduced) ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFsetid(const WithoutFsetid&) = delete;
    WithoutFsetid& operator=(const WithoutFsetid&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_reduced = false;
};

class Mode : public ReplaceTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(Mode, AndOwnerAreKept)
{
    const auto& c = GetParam();
    // 0664 shows that the mode is set, not left to the process's mask.
    const mode_t mask = ::umask(022);
    testfiles::WriteFile(package / "x.inf", Inf("x"));
    ASSERT_EQ(::chmod((package / "x.inf").c_str(), c.mode), 0);
    // Another owner can be given only by the superuser; and without CAP_FSETID, the set-group-ID
    // bit only for a group of the process's own, so those cases keep the process's owner.
    const bool otherOwner = ::geteuid() == 0 && (c.mode & 06000) == 0;
    if (otherOwner) {
        ASSERT_EQ(::chown((package / "x.inf").c_str(), 4321, 8765), 0);
    }
    struct stat before;
    ASSERT_EQ(::stat((package / "x.inf").c_str(), &before), 0);

    const JobReport report = [&] {
        const WithoutFsetid ordinaryWrites;
        return RunRewriteJob(package.Path(), {RuleOption::Classic});
    }();
    ::umask(mask);

    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_PRED_FORMAT2(FileHolds, package / "x.inf", Rewritten("x"));
    struct stat after;
    ASSERT_EQ(::stat((package / "x.inf").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    if (otherOwner) {
        EXPECT_EQ(after.st_uid, 4321u);
        EXPECT_EQ(after.st_gid, 8765u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Mode,
                         ::testing::Values(ModeCase{"Private", 0600}, ModeCase{"ReadOnly", 0444},
                                           ModeCase{"GroupWritable", 0664}, ModeCase{"GroupReadable", 0640},
                                           // Kept only when given after the writes.
                                           ModeCase{"SetUserId", 04755}, ModeCase{"SetGroupId", 02750},
                                           ModeCase{"SetUserAndGroupId", 06711}),
                         [](const auto& info) { return std::string(info.param.name); });
#else
struct AttributeCase {
    const char* name;
    DWORD before;
    DWORD after;  // of hidden, system, archive and read-only
};

void PrintTo(const AttributeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Attributes : public ReplaceTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(Attributes, HiddenAndSystemAreKept)
{
    const auto& c = GetParam();
    const std::string path = package / "x.inf";
    testfiles::WriteFile(path, Inf("x"));
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), c.before));

    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});

    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_PRED_FORMAT2(FileHolds, path, Rewritten("x"));
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    EXPECT_EQ(::GetFileAttributesA(path.c_str()) & kept, c.after);
    EXPECT_EQ(testfiles::ListDir(package.Path()), std::vector<std::string>{"x.inf"});
}

// A rewritten file is a changed file: archive is set whatever the original had.
INSTANTIATE_TEST_SUITE_P(
    Cases, Attributes,
    ::testing::Values(AttributeCase{"Normal", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
                      AttributeCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
                      AttributeCase{"System", FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
                      AttributeCase{"HiddenSystemArchive",
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE}),
    [](const auto& info) { return std::string(info.param.name); });

// A file's DACL as text (SDDL), with whether it inherits from its folder.
std::string DaclText(const std::string& path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return "(no DACL: error " + std::to_string(::GetLastError()) + ")";
    char* text = nullptr;
    std::string sddl = "(no text)";
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr))
        sddl = text;
    ::LocalFree(text);
    ::LocalFree(descriptor);
    return sddl;
}

// The rewrite takes the original's access control, not what its folder passes on. On Windows,
// which has no host shell, the file is made private through its DACL: its owner alone may read
// and write it. Wine keeps a file's access as its Unix mode and makes a DACL of it: a file of
// mode 0600 shows the DACL "SYSTEM and the owner: all access", which the rewrite takes (before,
// it took Wine's default for a new file, readable by all). Wine's difference: made back into a
// mode, that DACL is 0750 (all access includes execute; Wine gives SYSTEM's entry to the group),
// not 0600; others still get nothing.
TEST_F(ReplaceTest, AccessControlIsKept)
{
    const std::string path = package / "x.inf";
    testfiles::WriteFile(path, Inf("x"));
    const bool wine = hostfiles::RunningUnderWine();
    if (wine) {
        hostfiles::SetMode(path, 0600);
    } else {
        HANDLE token = nullptr;
        ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
        char buffer[256];
        ::DWORD size = 0;
        ASSERT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
        ::CloseHandle(token);
        char* user = nullptr;
        ASSERT_TRUE(::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user));
        const std::string sddl = std::string("D:P(A;;FRFW;;;") + user + ")";
        ::LocalFree(user);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                           nullptr));
        const BOOL set = ::SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor);
        ::LocalFree(descriptor);
        ASSERT_TRUE(set);
    }
    const std::string dacl = DaclText(path);
    const unsigned mode = wine ? hostfiles::ModeOf(path) : 0;

    const JobReport report = RunRewriteJob(package.Path(), {RuleOption::Classic});

    EXPECT_EQ(report.result, JobResult::Completed);
    EXPECT_PRED_FORMAT2(FileHolds, path, Rewritten("x"));
    EXPECT_EQ(DaclText(path), dacl);
    if (wine) {
        ASSERT_EQ(mode, 0600u);
        const unsigned after = hostfiles::ModeOf(path);
        EXPECT_EQ(after & 0007, 0u) << std::oct << after;
        EXPECT_EQ(after, 0750u) << "Wine's mode of the DACL of mode 0600, in octal: " << std::oct << after;
    }
    EXPECT_EQ(testfiles::ListDir(package.Path()), std::vector<std::string>{"x.inf"});
}
#endif

// ---- A second run only reads -------------------------------------------------------------

bool Record(platform::FileOp op, const std::string& path, void* context)
{
    static_cast<std::vector<std::pair<platform::FileOp, std::string>>*>(context)->emplace_back(op, path);
    return false;
}

TEST_F(ReplaceTest, SecondRunOnlyReads)
{
    testfiles::WriteFile(package / "a.inf", Inf("a"));
    testfiles::WriteFile(package / "Sub/B.INF", Inf("b"));
    ASSERT_EQ(RunRewriteJob(package.Path(), {RuleOption::Classic}).result, JobResult::Completed);

    std::vector<std::pair<platform::FileOp, std::string>> operations;
    platform::SetFaultHook(&Record, &operations);
    const JobReport again = RunRewriteJob(package.Path(), {RuleOption::Classic});
    platform::SetFaultHook(nullptr, nullptr);

    EXPECT_EQ(again.result, JobResult::Completed);
    ASSERT_EQ(again.files.size(), 2u);
    for (const auto& file : again.files) EXPECT_EQ(file.fate, FileFate::AlreadyRewritten) << file.foundPath;
    bool read = false;
    for (const auto& [op, path] : operations) {
        read = read || op == platform::FileOp::Read;
        EXPECT_TRUE(op == platform::FileOp::OpenRead || op == platform::FileOp::Read || op == platform::FileOp::Close)
            << "operation " << static_cast<int>(op) << " on " << path;
    }
    EXPECT_TRUE(read) << "nothing was recorded";
}

#ifndef _WIN32
// Extended attributes are kept as the mode is, an access control list among them (an entry
// for another user, as `setfacl -m u:nobody:r` makes it), as a copy that keeps them does.
TEST_F(ReplaceTest, ExtendedAttributesAndTheAccessControlListAreKept)
{
    const std::string file = package / "x.inf";
    testfiles::WriteFile(file, Inf("x"));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::string note = "a note of the user's";
    if (::setxattr(file.c_str(), "user.note", note.data(), note.size(), 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
    // The access control list as the kernel keeps it: a version, then (tag, permissions, id)
    // for the owner, the user nobody, the group, the mask and the others.
    std::string acl;
    const auto add32 = [&](std::uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2);
        acl.append(reinterpret_cast<const char*>(&perm), 2);
        add32(id);
    };
    add32(2);
    entry(0x01, 6, 0xFFFFFFFF);  // the owner: rw
    entry(0x02, 4, 65534);       // nobody: r
    entry(0x04, 4, 0xFFFFFFFF);  // the group: r
    entry(0x10, 4, 0xFFFFFFFF);  // the mask: r
    entry(0x20, 0, 0xFFFFFFFF);  // the others: nothing
    const bool withAcl = ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const auto attribute = [&](const char* name) -> std::optional<std::string> {
        char value[256];
        const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
        if (n < 0) return std::nullopt;
        return std::string(value, static_cast<std::size_t>(n));
    };
    const auto aclBefore = attribute("system.posix_acl_access");

    ASSERT_EQ(RunRewriteJob(package.Path()).result, JobResult::Completed);
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, file, testfiles::AfterJob(Inf("x")));
    EXPECT_EQ(attribute("user.note"), note);
    if (withAcl) {
        EXPECT_EQ(attribute("system.posix_acl_access"), aclBefore);
    }
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

#ifndef _WIN32
// The same in folders the job may not write to. The superuser writes anywhere, so the job then
// runs in a child process as an unprivileged user.
TEST_F(ReplaceTest, SecondRunSucceedsInReadOnlyFolders)
{
    testfiles::WriteFile(package / "a.inf", Inf("a"));
    testfiles::WriteFile(package / "Sub/B.INF", Inf("b"));
    ASSERT_EQ(RunRewriteJob(package.Path(), {RuleOption::Classic}).result, JobResult::Completed);
    ASSERT_EQ(::chmod((package / "Sub").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(package.Path().c_str(), 0555), 0);

    int status = 0;
    if (::geteuid() != 0) {
        status = RunRewriteJob(package.Path(), {RuleOption::Classic}).result == JobResult::Completed ? 0 : 1;
    } else {
        const uid_t nobody = 65534;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
            // Proof that the folders are read-only to this process.
            if (::access(package.Path().c_str(), W_OK) == 0) ::_exit(3);
            ::_exit(RunRewriteJob(package.Path(), {RuleOption::Classic}).result == JobResult::Completed ? 0 : 1);
        }
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        status = WEXITSTATUS(status);
    }
    EXPECT_EQ(status, 0) << "1: the job failed; 2: no unprivileged user; 3: the folder is writable";
    EXPECT_EQ(testfiles::ListTree(package.Path()), (std::vector<std::string>{"Sub/b.inf", "a.inf"}));
}
#endif

}  // namespace
}  // namespace replace_test
