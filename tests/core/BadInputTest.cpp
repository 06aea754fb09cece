// Input that is no proper INF text, or no file at all, listed between two ordinary INF files:
// every job ends with a clear outcome (success, or the failure message and false), and nothing
// is lost: each entry is as it was or holds its complete rewrite, and no temporary file stays.
// The expected rewrites come from the reference rewrite of the test support, not from the core.
#include "rewriter/report/Messages.h"
#include "rewriter/job/RewriteFolder.h"
#include "tests/support/Permissions.h"
#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace bad_input_test {
namespace {

using testfiles::DataFiles;
using testfiles::ExpectedAfterJob;
using testfiles::TempDir;

const std::string kSignature = "; Rewrite by \"TESSALY\" http://tessaly.example.org/";
const std::string kMegabyte(1024 * 1024, 'p');

const DataFiles kPlainData{std::string("M1\nM2\n"), std::string("C1\n"), std::string("S1")};

// Bytes from a fixed seed, so that a failure can be replayed. Markers and mode texts are
// sprinkled in, and the line-end bytes come more often than by chance.
std::string WithoutNul(std::string bytes)
{
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    return bytes;
}

std::string RandomBytes(std::size_t size, unsigned seed, bool allowCtrlZ)
{
    std::mt19937 random(seed);
    const std::string pieces[] = {"[NVIDIA.Mfg]", "640x480 ", "[nv_ClearRegistrySwitches]", "[Strings]", "\r\n",
                                  "\n",           "\r",       std::string(1, '\0'),        "\x81\x0A"};
    std::string bytes = "x";  // never a byte-order mark in front
    while (bytes.size() < size) {
        const unsigned roll = random() % 64;
        if (roll < 9) {
            bytes += pieces[roll];
        } else {
            const char c = static_cast<char>(random() % 256);
            if (c != '\x1A' || allowCtrlZ) bytes += c;
        }
    }
    return bytes;
}

enum class Kind {
    File,        // bytes
    Folder,      // a folder of that name, holding inner.inf with bytes
    Link,        // a symbolic link to target
    Unreadable,  // a file with bytes that nobody may read
};

struct BadEntry {
    Kind kind;
    std::string bytes;
    std::string target;
};

struct BadInputCase {
    const char* name;
    BadEntry (*make)();  // built when the case runs: some are large
    bool succeeds;
    DataFiles data = kPlainData;
};

void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kNeighbour = "; n\n[NVIDIA.Mfg]\nHKR,,Modes,,640x480 800x600\n[nv_ClearRegistrySwitches]\n[Strings]\nN=1\n";

class BadInput : public ::testing::TestWithParam<BadInputCase> {
protected:
    testfiles::ProgramFolder program{GetParam().data};
    TempDir package;
};

TEST_P(BadInput, ClearOutcomeAndNothingLost)
{
    const auto& c = GetParam();
    const BadEntry entry = c.make();
    // In list order: a.inf, the bad entry m.inf, z.inf.
    testfiles::WriteFile(package / "a.inf", kNeighbour);
    testfiles::WriteFile(package / "z.inf", kNeighbour);
    const std::string bad = package / "m.inf";
    std::string shown = entry.bytes;  // what reading the entry gives
#ifndef _WIN32
    std::optional<testfiles::ScopedPermissionsHold> permissions;
#endif
    switch (entry.kind) {
    case Kind::File:
        testfiles::WriteFile(bad, entry.bytes);
        break;
    case Kind::Folder:
        testfiles::WriteFile(package / "m.inf/inner.inf", entry.bytes);
        break;
#ifndef _WIN32
    case Kind::Link:
        ASSERT_EQ(::symlink(entry.target.c_str(), bad.c_str()), 0);
        shown = testfiles::ReadFile(bad).value_or("");
        break;
    case Kind::Unreadable:
        testfiles::WriteFile(bad, entry.bytes);
        ASSERT_EQ(::chmod(bad.c_str(), 0), 0);
        permissions.emplace();
        if (!permissions->Holds()) GTEST_SKIP() << "file permissions cannot be made to hold";
        break;
#else
    default:
        FAIL() << "no case of this kind is made on Windows";
#endif
    }

    std::vector<std::string> messages;
    const bool ok = RewriteFolder(package.Path(), [&](std::string_view m) { messages.emplace_back(m); }, {RuleOption::Classic});
#ifndef _WIN32
    // Readable again, for the checks.
    permissions.reset();
    if (entry.kind == Kind::Unreadable) ::chmod(bad.c_str(), 0644);
#endif

    EXPECT_EQ(ok, c.succeeds);
    EXPECT_EQ(messages, ok ? std::vector<std::string>{} : std::vector<std::string>{std::string(kMsgRewriteFailed)});
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / "a.inf", ExpectedAfterJob(kNeighbour, c.data));
    EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / "z.inf", ok ? ExpectedAfterJob(kNeighbour, c.data) : kNeighbour);
    switch (entry.kind) {
    case Kind::File:
    case Kind::Unreadable:
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, bad, ok ? ExpectedAfterJob(entry.bytes, c.data) : entry.bytes);
        break;
    case Kind::Folder:
        // Listed after everything inside it, which is rewritten first.
        EXPECT_PRED_FORMAT2(testfiles::FileHolds, package / "m.inf/inner.inf", ExpectedAfterJob(entry.bytes, c.data));
        break;
    case Kind::Link:
#ifndef _WIN32
        if (ok) {
            // The rewrite takes the name of the link; what it pointed to is not touched.
            EXPECT_PRED_FORMAT2(testfiles::FileHolds, bad, ExpectedAfterJob(shown, c.data));
        } else {
            std::string target(4096, '\0');
            const auto n = ::readlink(bad.c_str(), target.data(), target.size());
            ASSERT_GE(n, 0) << "the link is gone";
            EXPECT_EQ(target.substr(0, static_cast<std::size_t>(n)), entry.target);
        }
#endif
        break;
    }
    for (const auto& name : testfiles::ListTree(package.Path())) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " was left behind";
    }
}

const BadInputCase kBadInputs[] = {
    // Bytes of any value: only LF (with a CR in front or not) ends a line and Ctrl-Z the text.
    {"RandomBytes", [] { return BadEntry{Kind::File, RandomBytes(256 * 1024, 1, false), ""}; }, true},
    {"RandomBytesWithCtrlZ", [] { return BadEntry{Kind::File, RandomBytes(64 * 1024, 2, true), ""}; }, true},
    {"CtrlZLateInRandomBytes",
     [] { return BadEntry{Kind::File, RandomBytes(200 * 1024, 3, false) + "\x1A" + RandomBytes(1000, 4, true), ""}; },
     true},
    {"EveryByteValue",
     [] {
         std::string bytes = "x";  // not FF FE: that would be a UTF-16 mark
         for (int round = 0; round < 64; ++round)
             for (int b = 255; b >= 0; --b)
                 if (b != 0x1A) bytes += static_cast<char>(b);
         return BadEntry{Kind::File, bytes, ""};
     },
     true},
    {"NulBytesOnly", [] { return BadEntry{Kind::File, std::string(1024 * 1024, '\0'), ""}; }, true},
    {"LoneCrsOnly", [] { return BadEntry{Kind::File, std::string(100 * 1000, '\r'), ""}; }, true},
    {"CtrlZFirst", [] { return BadEntry{Kind::File, "\x1A[NVIDIA.Mfg]\n640x480 \n", ""}; }, true},
    // One line of 10 MB: as the first line it is decided on as a whole and read again.
    {"TenMegabyteFileOfOneLine",
     [] {
         std::string line;
         for (int i = 0; i < 10; ++i) line += kMegabyte + "[NVIDIA.Mfg]640x480 ";
         return BadEntry{Kind::File, line, ""};
     },
     true},
    {"TenMegabyteFirstLineFromAnotherVersion",
     [] { return BadEntry{Kind::File, std::string(10 * kMegabyte.size(), 'f') + kSignature + " Version 9\n[NVIDIA.Mfg]\n", ""}; },
     true},
    {"TenMegabyteFirstLineAlreadyRewritten",
     [] {
         return BadEntry{Kind::File, std::string(10 * kMegabyte.size(), 'f') + kSignature + " Version 0.00\n[NVIDIA.Mfg]\n", ""};
     },
     true},
    {"TenMegabyteLineEndsTheFirstStage",
     [] {
         return BadEntry{Kind::File, "h\n" + std::string(5 * kMegabyte.size(), 'q') + "[NVIDIA.Mfg]" +
                                         std::string(5 * kMegabyte.size(), 'q') + "\n640x480 \n[Strings]\n",
                         ""};
     },
     true},
    // (A NUL byte makes a data file no text: the job refuses it, DataFileEncodings in UnicodeTest.)
    {"BinaryDataFiles", [] { return BadEntry{Kind::File, kNeighbour, ""}; }, true,
     DataFiles{WithoutNul(RandomBytes(3000, 5, true)), WithoutNul(RandomBytes(3000, 6, false)), std::string("\x1A\n")}},
    // Entries that cannot be read as a file stop the job there.
    {"FolderNamedLikeAnInfFile", [] { return BadEntry{Kind::Folder, kNeighbour, ""}; }, false},
#ifndef _WIN32
    {"DanglingLink", [] { return BadEntry{Kind::Link, "", "no-such-file.inf"}; }, false},
    {"LinkToItself", [] { return BadEntry{Kind::Link, "", "m.inf"}; }, false},
    {"Unreadable", [] { return BadEntry{Kind::Unreadable, kNeighbour, ""}; }, false},
#endif
#ifdef __linux__
    // Reading this file fails part-way (its first page is never mapped).
    {"ReadsFail", [] { return BadEntry{Kind::Link, "", "/proc/self/mem"}; }, false},
    // A size of 0 is reported, yet the file has text: the rewrite reads to the real end.
    {"ReportedSizeZero", [] { return BadEntry{Kind::Link, "", "/proc/version"}; }, true},
    // Write-only even for the superuser, who reads the Unreadable case's file: opening it fails.
    {"UnreadableEvenForTheSuperuser", [] { return BadEntry{Kind::Link, "", "/proc/sys/vm/compact_memory"}; }, false},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bad_input_test
