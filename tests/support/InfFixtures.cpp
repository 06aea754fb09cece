/*
 * Builds short INF texts around a tag and runs them through the reference rewrite. The markers
 * stand in the order the classic stages search for them, and 640x480 is followed by a space
 * because the mode search needs it.
 */
#include "tests/support/InfFixtures.h"

#include "tests/support/ReferenceRewrite.h"

namespace testfiles {

std::string Inf(const std::string& tag)
{
    return "; " + tag + "\n[NVIDIA.Mfg]\nHKR,,Modes,,640x480 800x600\n[nv_ClearRegistrySwitches]\n[Strings]\nN=\"" + tag +
           "\"\n";
}

std::string PlainInf(const std::string& tag)
{
    return "; " + tag + "\nno markers\n";
}

std::string AfterJob(const std::string& inf, const DataFiles& data)
{
    return ExpectedAfterJob(inf, data);
}

std::string Rewritten(const std::string& tag, const DataFiles& data)
{
    return AfterJob(Inf(tag), data);
}

}  // namespace testfiles
