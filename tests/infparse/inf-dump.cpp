// inf-dump: prints what the system's INF parser reads from an INF file and what the file offers
// a machine, and checks a rewritten file against its original on that reading. Output is UTF-8 with LF line ends.
#include "tests/infparse/InfCheck.h"
#include "tests/infparse/InfOffer.h"
#include "tests/infparse/InfReading.h"
#include "tests/infparse/InfText.h"

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage:\n"
    "  inf-dump FILE.inf\n"
    "      every section as the parser reads it: a line 'section \"NAME\" COUNT' per section,\n"
    "      then each of its lines as '  \"KEY\" = \"FIELD1\", \"FIELD2\"' ('-' for no key)\n"
    "  inf-dump --models FILE.inf\n"
    "      each [Manufacturer] line as 'manufacturer \"KEY\" base \"NAME\" decorations \"D1\", ...',\n"
    "      then each models section it names as 'models \"NAME\" present COUNT' or '... absent'\n"
    "  inf-dump --data DATAFILE CONTEXT.inf\n"
    "      the lines of a data file as the parser reads them inside CONTEXT.inf\n"
    "  inf-dump --check models|classic ORIGINAL.inf REWRITTEN.inf DATAFOLDER\n"
    "      checks REWRITTEN.inf against ORIGINAL.inf on the parser's reading; DATAFOLDER holds\n"
    "      mfg.dat, CRS.dat and Strings.dat\n"
    "  inf-dump --offer FILE.inf [HWID] [--machine ARCH:MAJOR.MINOR.BUILD]\n"
    "      what FILE.inf offers a workstation (amd64:10.0.19045 unless given, x86:5.1.2600...):\n"
    "      'machine ...', then for each [Manufacturer] line the models section it takes as\n"
    "      'manufacturer \"KEY\" takes \"SECTION\" present COUNT' ('absent', or 'takes none'), then\n"
    "      each line of those sections (only those offering HWID, when given) as 'offer \"SECTION\"\n"
    "      line N description \"TEXT\" install \"NAME\" -> \"PICKED\" present ids \"ID\", ...':\n"
    "      'unresolved' after a description that holds an undefined %strkey%, 'absent' for an install\n"
    "      section that setupapi picks but the file lacks. With HWID the exit status is 0 when an\n"
    "      offer of it has its install section present, 1 otherwise\n"
    "Strings are quoted with \\\\ \\\" \\r \\n \\t \\xHH \\u{XXXX} escapes. Exit status: 0 done (no\n"
    "problem found; the id offered), 1 the check found problems (the id not offered), 2 usage error\n"
    "or a file that cannot be read.\n";

// Writes by length, so percent signs in the text are plain characters. The flush keeps standard
// output and standard error in order when both go to the same place.
void Print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Returns the exit status as well, so that a caller can report and leave in one statement.
int Usage(const std::string& why)
{
    Print(stderr, "inf-dump: " + why + "\n\n" + kUsage);
    return kExitUsage;
}

// Reports a failure itself; the caller has only to turn false into an exit status.
bool Read(const std::wstring& path, infparse::InfReading* reading)
{
    *reading = infparse::ReadInf(path);
    if (!reading->opened) Print(stderr, "inf-dump: " + infparse::Utf8(reading->error) + "\n");
    return reading->opened;
}

int Dump(const std::wstring& path, bool models)
{
    infparse::InfReading reading;
    if (!Read(path, &reading)) return kExitUsage;
    Print(stdout, models ? infparse::FormatModels(reading) : infparse::FormatSections(reading));
    return kExitOk;
}

int DumpData(const std::wstring& dataFile, const std::wstring& context)
{
    std::vector<infparse::InfLine> lines;
    std::wstring error;
    if (!infparse::ReadDataLines(dataFile, context, &lines, &error)) {
        Print(stderr, "inf-dump: " + infparse::Utf8(error) + "\n");
        return kExitUsage;
    }
    std::string out = "data " + infparse::Quote(dataFile) + " " + std::to_string(lines.size()) + "\n";
    for (const auto& line : lines) out += "  " + infparse::FormatLine(line) + "\n";
    Print(stdout, out);
    return kExitOk;
}

// ARCH:MAJOR.MINOR.BUILD, as amd64:10.0.19045 or x86:5.1.2600.
bool ParseMachine(const std::wstring& text, infparse::TargetMachine* machine)
{
    // Position 0 would mean an empty architecture.
    const auto colon = text.find(L':');
    if (colon == 0 || colon == std::wstring::npos) return false;
    unsigned numbers[3] = {};
    std::size_t at = colon + 1;
    // For amd64:10.0.19045 the colon is at 5, so the parts are [6,8), [9,10) and [11,16). The
    // first two must end at a dot, the third runs to the end of the text.
    for (int i = 0; i < 3; ++i) {
        const auto end = i < 2 ? text.find(L'.', at) : text.size();
        // Nine digits make at most 999999999, which fits an unsigned, so std::stoul below cannot
        // throw for range.
        if (end == std::wstring::npos || end == at || end - at > 9) return false;
        const std::wstring number = text.substr(at, end - at);
        // std::stoul would accept leading blanks, a sign or trailing text. This test refuses them,
        // and also a fourth part: in 5.1.2600.0 the last piece is 2600.0, which holds a dot.
        if (number.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
        numbers[i] = static_cast<unsigned>(std::stoul(number));
        at = end + 1;
    }
    // Written only after all parts have passed, so a refused text leaves the machine as it was.
    // Product type and suite mask keep their defaults in either case.
    machine->architecture = text.substr(0, colon);
    machine->major = numbers[0];
    machine->minor = numbers[1];
    machine->build = numbers[2];
    return true;
}

// Takes the arguments after --offer. The --machine option may stand before, between or after the
// positional ones, and when it is repeated the last one wins.
int DumpOffers(const std::vector<std::wstring>& args)
{
    std::vector<std::wstring> positional;
    infparse::TargetMachine machine;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != L"--machine") {
            positional.push_back(args[i]);
            continue;
        }
        // Steps on to the option's value. The bounds test comes first, so a trailing --machine
        // ends in the usage message and not in a read past the vector.
        if (++i == args.size() || !ParseMachine(args[i], &machine))
            return Usage("--machine takes ARCH:MAJOR.MINOR.BUILD, as amd64:10.0.19045");
    }
    if (positional.empty() || positional.size() > 2) return Usage("--offer takes FILE.inf and at most one HWID");
    const std::wstring id = positional.size() == 2 ? positional[1] : std::wstring();
    const auto reading = infparse::ReadOffers(positional[0], machine);
    if (!reading.opened) {
        Print(stderr, "inf-dump: " + infparse::Utf8(reading.error) + "\n");
        return kExitUsage;
    }
    Print(stdout, infparse::FormatOffers(reading, machine, id));
    // Without an id there is nothing to judge, so a file that opens is a success even if it offers
    // nothing.
    if (id.empty()) return kExitOk;
    for (const auto* offer : reading.OffersOf(id))
        if (offer->installSectionPresent) return kExitOk;
    // Reached when the id has no offer, and also when it has offers but none whose install section
    // is present; those were still printed above.
    return kExitProblems;
}

// Prints the findings first, then maps them to the exit status. A problem without a section name
// stands for a file that could not be read, and one such problem outweighs the others.
int Check(const std::wstring& rule, const std::wstring& before, const std::wstring& after,
          const std::wstring& dataFolder)
{
    if (rule != L"models" && rule != L"classic") return Usage("the rule is models or classic");
    const auto result = infparse::CheckRewrite(rule == L"models" ? infparse::Rule::Models : infparse::Rule::Classic,
                                               before, after, dataFolder);
    Print(stdout, infparse::FormatResult(result));
    if (result.Ok()) return kExitOk;
    // A file that could not be read at all is not a finding about the rewrite.
    for (const auto& problem : result.problems)
        if (problem.section.empty()) return kExitUsage;
    return kExitProblems;
}

}  // namespace

int main()
{
    // Wide arguments: paths in any script, whatever the ANSI code page.
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return Usage("cannot read the command line");
    // Copies the strings without the program name, so the block that CommandLineToArgvW allocated
    // can be released straight after.
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    ::LocalFree(argv);
    // Text mode would turn each LF into CR LF; this has to come before the first output.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    if (args.size() == 1 && (args[0] == L"--help" || args[0] == L"-h")) {
        Print(stdout, kUsage);
        return kExitOk;
    }
    // The rfind call with position 0 tests for a prefix. A lone argument that starts with two
    // dashes is thus not taken for a file: --models alone ends in the usage message.
    if (args.size() == 1 && args[0].rfind(L"--", 0) != 0) return Dump(args[0], false);
    if (args.size() == 2 && args[0] == L"--models") return Dump(args[1], true);
    if (args.size() == 3 && args[0] == L"--data") return DumpData(args[1], args[2]);
    // The argument count is not tested here because DumpOffers sorts out its own options and gives
    // a closer message.
    if (!args.empty() && args[0] == L"--offer") return DumpOffers({args.begin() + 1, args.end()});
    if (args.size() == 5 && args[0] == L"--check") return Check(args[1], args[2], args[3], args[4]);
    return Usage(args.empty() ? "no INF file given" : "unknown arguments");
}
