/*
 * Makes the input of the crash tests. GeneratePackage draws a folder, a size and a text for each
 * INF file from one seeded generator, then pairs the text with the bytes the job must leave. Those
 * bytes are worked out with the same kData that Installed passes to its program folder, so both
 * sides use the same data.
 */
#include "tests/crash/CrashPackage.h"


#include <cstdio>
#include <cstdlib>
#include <random>

namespace crash {

const testfiles::DataFiles kData{std::string("M1\r\nM2\n"), std::string("C1\n"), std::string("S1\nS2")};

namespace {

std::string CliToTest()
{
    const char* other = std::getenv("TESSALY_CRASH_CLI");
    return other && *other ? other : TESSALY_CLI_EXE;
}

}  // namespace

#ifdef _WIN32
Installed::Installed() : ProgramFolder(kData, CliToTest(), "tessaly-cli.exe") {}
#else
Installed::Installed() : ProgramFolder(kData, CliToTest(), "tessaly-cli") {}
#endif

unsigned EnvNumber(const char* name, unsigned fallback)
{
    // Text that is no number gives 0; fallback serves only an unset or empty variable.
    const char* value = std::getenv(name);
    return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool IsPrefix(const std::string& part, const std::string& whole)
{
    // An empty part counts as a beginning of any text.
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

namespace {

std::string GenerateInf(std::mt19937& random, std::size_t size, int number)
{
    const bool crlf = random() % 2 == 0;
    const std::string end = crlf ? "\r\n" : "\n";
    std::string text = "; driver package file " + std::to_string(number) + end + "[Version]" + end;
    // until is the total length to reach, not an amount to add: for size 1200 the calls stop at or
    // just past 300, 400, 600, 900 and 1200 bytes.
    const auto filler = [&](std::size_t until) {
        int key = 0;
        while (text.size() < until) text += "HKR,,Key" + std::to_string(key++) + ",%REG_DWORD%," + std::to_string(random()) + end;
    };
    filler(size / 4);
    text += "[NVIDIA.Mfg]" + end;
    filler(size / 3);
    text += "HKR,,Modes,,640x480 800x600 1024x768 640x480 " + end;
    filler(size / 2);
    text += "[nv_ClearRegistrySwitches]" + end;
    filler(3 * size / 4);
    text += "[Strings]" + end;
    filler(size);
    return text;
}

}  // namespace

std::vector<InfFile> GeneratePackage(unsigned seed)
{
    // The draws follow a fixed order, so one added or moved changes everything drawn after it for
    // the same seed.
    std::mt19937 random(seed);
    const char* folders[] = {"Display", "Display/Win2K", "Display/WinXP/NT5", "Display/WinXP/NT5/Lang",
                             "Setup", "Setup/DRIVERS", "Setup/Drivers2/Nv", "Extras", "Extras/Old/Older", ""};
    std::vector<InfFile> files;
    for (int i = 0; i < 300; ++i) {
        InfFile f;
        f.folder = folders[random() % (sizeof folders / sizeof *folders)];
        // i is part of the name, so no two names match even with case ignored: nv000.inf,
        // OEM001.INF, Disp002.Inf.
        const char* style[] = {"nv%03d.inf", "OEM%03d.INF", "Disp%03d.Inf"};
        char name[32];
        std::snprintf(name, sizeof name, style[i % 3], i);
        f.name = name;
        const unsigned roll = random() % 100;
        // Rolls 0 to 84 give 1024 to 8191 bytes, 85 to 97 give 32768 to 65535, and 98 and 99 give
        // 131072 to 262143.
        const std::size_t size = roll < 85   ? 1024 + random() % (7 * 1024)
                                 : roll < 98 ? 32 * 1024 + random() % (32 * 1024)
                                             : 128 * 1024 + random() % (128 * 1024);
        f.original = GenerateInf(random, size, i);
        // A few are rewritten already and must stay as they are.
        if (i % 60 == 7) f.original = *testfiles::ReferenceRewrite(f.original, kData);
        f.rewrite = testfiles::ExpectedAfterJob(f.original, kData);
        files.push_back(std::move(f));
    }
    return files;
}

}  // namespace crash
