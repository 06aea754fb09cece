// The package both crash tests put through tessaly-cli: a few hundred INF files of mixed sizes
// in nested folders, some named in upper case, a few rewritten already, each with the bytes the
// job must leave, worked out by the reference rewrite. The same seed gives the same package.
#pragma once

#include "tests/support/ReferenceRewrite.h"
#include "tests/support/TestFiles.h"

#include <string>
#include <vector>

namespace crash {

// The data files beside the program in both tests.
extern const testfiles::DataFiles kData;

struct InfFile {
    std::string folder;   // relative, '/' separators, empty for the package's own folder
    std::string name;     // as first written
    std::string original;
    std::string rewrite;  // what the job must leave
};

std::vector<InfFile> GeneratePackage(unsigned seed);

// tessaly-cli (TESSALY_CRASH_CLI, or the one built) copied into a program folder of its own,
// with kData beside it.
class Installed : public testfiles::ProgramFolder {
public:
    Installed();
};

// A number from the environment (TESSALY_CRASH_SEED, TESSALY_CRASH_KILLS), or fallback.
unsigned EnvNumber(const char* name, unsigned fallback);

std::string Lower(std::string s);  // A to Z only, as the job lowers names
bool IsPrefix(const std::string& part, const std::string& whole);

}  // namespace crash
