// Runs a program to its end and collects what it printed, for tests of command-line programs.
#pragma once

#include <string>
#include <vector>

namespace testfiles {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with the arguments, in the current folder; standard output and error are
// captured separately.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments);

// A path of the build machine as the test program sees it (under Wine: Z:\… for /…).
std::string HostPath(const std::string& path);

// Copies a file byte for byte and makes the copy executable.
void CopyExecutable(const std::string& from, const std::string& to);

}  // namespace testfiles
