/*
 * Checks that lowering a path changes only the ASCII letters that are characters of their own, not
 * bytes that belong to a two-byte character. Each row picks a lead-byte rule, which the test body
 * puts in place before it calls ToLowerCopy, so the results don't hang on the machine's code page.
 */
#include "platform/TestSeams.h"
#include "rewriter/job/CInfRewriter.h"
#include "rewriter/text/PathText.h"

#include <gtest/gtest.h>

namespace to_lower_copy_test {
namespace {

struct LowerCase {
    const char* name;
    // True takes the lead bytes of code page 932; false means no byte is a lead byte, so each byte
    // stands alone.
    bool cp932;
    std::string input;
    std::string expected;
};

// gtest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const LowerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToLowerCopyTest : public ::testing::TestWithParam<LowerCase> {};

TEST_P(ToLowerCopyTest, LowersOnlySingleByteAsciiLetters)
{
    const auto& c = GetParam();
    // Must stand before the call and live past it. Under code page 932, E3 leads, so the 4A after
    // it is no letter J and must not become 6A.
    const platform::ScopedLeadByteRule rule(c.cp932 ? &platform::IsCodePage932LeadByte : [](unsigned char) { return false; });
    const std::string original = c.input;
    EXPECT_EQ(ToLowerCopy(c.input), c.expected);
    EXPECT_EQ(c.input, original) << "the argument is not changed";
}

// 表 is 95 5C and ソ is 83 5C in code page 932; 薇 is E3 4A, 伊 is 88 C9, Ａ is 82 60.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToLowerCopyTest,
    ::testing::Values(
        LowerCase{"AsciiPath", false, "C:\\Pkg\\OEMSETUP.INF", "c:\\pkg\\oemsetup.inf"},
        LowerCase{"DigitsAndPunctuationStay", false, "D:\\X-1_@[`{Z].INF", "d:\\x-1_@[`{z].inf"},
        LowerCase{"HighBytesStayWithoutCodePage", false, "\xC3\x84\xC3\x96.INF", "\xC3\x84\xC3\x96.inf"},
        LowerCase{"SecondByteLikeLetterStays", true, "C:\\\xE3\x4A\\A.INF", "c:\\\xE3\x4A\\a.inf"},
        LowerCase{"SecondByteBackslashStays", true, "C:\\\x95\x5C\\SUB\\\x83\x5C.INF", "c:\\\x95\x5C\\sub\\\x83\x5C.inf"},
        LowerCase{"FullWidthLetterStays", true, "\x82\x60.INF", "\x82\x60.inf"},
        LowerCase{"SingleByteKatakanaStays", true, "\xB1\xB2" "A", "\xB1\xB2" "a"},
        LowerCase{"LeadByteAtEnd", true, "AB\x88", "ab\x88"},
        LowerCase{"Empty", true, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace to_lower_copy_test
