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

// Where a started program's standard output goes.
enum class Output {
    Captured,    // into ProcessResult::out
    Closed,      // nowhere: the program starts without one
    Unwritable,  // a device or file that refuses every write (/dev/full; on Windows a file open
                 // only for reading)
    PipeClosed,  // a pipe whose reading end is closed already (a reader such as `head -1` gone)
};

struct ProcessOptions {
    std::string folder;  // the program's current folder; empty: this process's
    Output output = Output::Captured;
};

// Runs program with the arguments; standard output (as options say) and error are captured
// separately.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = ProcessOptions());

// A path of the build machine as the test program sees it (under Wine: Z:\… for /…).
std::string HostPath(const std::string& path);

#ifdef _WIN32
// CreateProcessA with the same arguments; under Wine on a loaded machine a start now and then
// fails though nothing is wrong with the program (the new process did not come up in time), so
// a failed start is tried again, a few times, a moment apart. Returns 0 on success, else the
// last error of the last try.
unsigned long StartProcess(const std::string& program, std::string commandLine, bool inheritHandles,
                           const char* folder, void* startupInfo, void* processInformation);
#endif

// Copies a file byte for byte and makes the copy executable.
void CopyExecutable(const std::string& from, const std::string& to);

}  // namespace testfiles
