// The application's name and help file from the program file's path, double-byte names of
// code page 932 included.
#include "toolkit/ModulePath.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace module_path_test {
namespace {

// One path and the three strings expected from it: the bare name, the help file and the settings
// file.
struct PathCase {
    const char* name;
    const char* path;
    const char* title;
    const char* help;
    const char* ini;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}


class ModulePath : public ::testing::TestWithParam<PathCase> {
protected:
    // The double-byte rows mean what they say only under code page 932; a fatal failure here keeps
    // the test body from running.
    void SetUp() override { ASSERT_EQ(::GetACP(), 932u) << "the tests run with code page 932"; }
};

TEST_P(ModulePath, GivesTheNameWithoutFolderAndExtensionAndTheHelpAndSettingsFiles)
{
    // The three functions get the same path, so a separator or dot misjudged by one of them shows
    // up by itself.
    EXPECT_EQ(FileTitleOf(GetParam().path), GetParam().title);
    EXPECT_EQ(HelpFilePathOf(GetParam().path), GetParam().help);
    EXPECT_EQ(IniFilePathOf(GetParam().path), GetParam().ini);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModulePath,
    ::testing::Values(
        PathCase{"Plain", "C:\\Tools\\TESSALY.exe", "TESSALY", "C:\\Tools\\TESSALY.HLP", "C:\\Tools\\TESSALY.ini"},
        PathCase{"UpperCaseExtension", "D:\\TESSALY.EXE", "TESSALY", "D:\\TESSALY.HLP", "D:\\TESSALY.ini"},
        PathCase{"OnlyTheLastExtension", "C:\\Tools\\my.copy.exe", "my.copy", "C:\\Tools\\my.copy.HLP", "C:\\Tools\\my.copy.ini"},
        PathCase{"DotInTheFolderOnly", "C:\\a.b\\prog", "prog", "C:\\a.b\\prog.HLP", "C:\\a.b\\prog.ini"},
        PathCase{"ForwardSlash", "C:/Tools/tool.exe", "tool", "C:/Tools/tool.HLP", "C:/Tools/tool.ini"},
        // 表 is 95 5C: its second byte is a backslash's code and must not cut the name.
        PathCase{"TrailByteLikeBackslash", "C:\\\x83\x63\x81\x5b\x83\x8b\\\x95\x5c.exe", "\x95\x5c",
                 "C:\\\x83\x63\x81\x5b\x83\x8b\\\x95\x5c.HLP",
                 "C:\\\x83\x63\x81\x5b\x83\x8b\\\x95\x5c.ini"},
        // ソ is 83 5C.
        PathCase{"TrailByteInTheFolder", "C:\\\x83\x5c\\x.exe", "x", "C:\\\x83\x5c\\x.HLP", "C:\\\x83\x5c\\x.ini"},
        PathCase{"NoFolder", "prog.exe", "prog", "prog.HLP", "prog.ini"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(ModulePathOfThisProgram, IsTheTestProgramsOwnFile)
{
    // AfxMessageBox uses this same pair of calls for its caption when there is no application
    // object.
    EXPECT_EQ(FileTitleOf(ProgramFilePath()), "tessaly_toolkit_tests");
}

}  // namespace
}  // namespace module_path_test
