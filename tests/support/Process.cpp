#include "tests/support/Process.h"

#include "tests/support/TestFiles.h"
#include "platform/platform.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace testfiles {

#ifdef _WIN32
namespace {

// Quotes one argument so that the C runtime's parser gives it back unchanged: backslashes
// count only before a quote, where they are doubled. The parser reads characters, not bytes:
// the second byte of a double-byte character (表 is 95 5C) is no backslash.
std::string Quote(const std::string& argument)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        // Both bytes of the pair are copied here, so the second is never tested as a backslash or
        // quote. The pending backslashes precede no quote and are written once each.
        if (platform::IsDBCSLeadByte(static_cast<unsigned char>(c)) && i + 1 < argument.size()) {
            quoted.append(backslashes, '\\');
            backslashes = 0;
            quoted += c;
            quoted += argument[++i];
            continue;
        }
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Doubles the pending backslashes and adds one that escapes the quote: one backslash
            // before a quote becomes three.
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

}  // namespace
#endif

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options)
{
    TempDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";
    ProcessResult result;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = INVALID_HANDLE_VALUE;
    if (options.output == Output::Captured) {
        out = ::CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    } else if (options.output == Output::Unwritable) {
        WriteFile(outPath, "");
        out = ::CreateFileA(outPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    } else if (options.output == Output::PipeClosed) {
        HANDLE reading = INVALID_HANDLE_VALUE;
        if (::CreatePipe(&reading, &out, &inherit, 0)) ::CloseHandle(reading);
    }
    const HANDLE err = ::CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    std::string commandLine = Quote(program);
    for (const auto& argument : arguments) commandLine += " " + Quote(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const unsigned long failure = StartProcess(program, commandLine, true,
                                               options.folder.empty() ? nullptr : options.folder.c_str(), &startup, &process);
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    ::CloseHandle(err);
    if (failure != 0) throw std::runtime_error("cannot start " + program + " (error " + std::to_string(failure) + ")");
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    result.exitCode = static_cast<int>(code);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (options.output == Output::Captured) {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (options.output == Output::Unwritable) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else if (options.output == Output::PipeClosed && ::pipe(pipeEnds) == 0) {
        // The reading end is closed before the program starts: its first write meets a pipe
        // that nobody reads.
        ::close(pipeEnds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    } else {
        posix_spawn_file_actions_addclose(&actions, 1);
    }
    if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] != -1) ::close(pipeEnds[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    result.out = ReadFile(outPath).value_or("");
    result.err = ReadFile(errPath).value_or("");
    return result;
}

std::string HostPath(const std::string& path)
{
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        std::string windows = "Z:" + path;
        for (char& c : windows)
            if (c == '/') c = '\\';
        return windows;
    }
#endif
    return path;
}

#ifdef _WIN32
unsigned long StartProcess(const std::string& program, std::string commandLine, bool inheritHandles,
                           const char* folder, void* startupInfo, void* processInformation)
{
    constexpr int kTries = 5;
    DWORD failure = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) ::Sleep(200 * attempt);
        std::string line = commandLine;  // CreateProcessA may write into it
        if (::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0, nullptr,
                             folder, static_cast<STARTUPINFOA*>(startupInfo),
                             static_cast<PROCESS_INFORMATION*>(processInformation))) {
            return 0;
        }
        failure = ::GetLastError();
        // A program that is not there or not a program will not start on a second try.
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND || failure == ERROR_BAD_EXE_FORMAT) break;
    }
    return failure == 0 ? ERROR_GEN_FAILURE : failure;
}
#endif

void CopyExecutable(const std::string& from, const std::string& to)
{
    // Read in full first, so an unreadable source throws before the destination is touched.
    const auto bytes = ReadFile(from);
    if (!bytes) throw std::runtime_error("cannot read " + from);
    WriteFile(to, *bytes);
#ifndef _WIN32
    ::chmod(to.c_str(), 0755);
#endif
}

}  // namespace testfiles
