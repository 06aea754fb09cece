#include "cli/ConsoleText.h"

#include <cerrno>
#include <fcntl.h>
#include <iconv.h>
#include <csignal>
#include <unistd.h>

#include <vector>

std::string ToConsoleText(std::string_view cp932)
{
    const iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(cp932);
    std::string input(cp932);
    std::vector<char> output(input.size() * 4 + 4);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const auto converted = ::iconv(cd, &in, &inLeft, &out, &outLeft);
    ::iconv_close(cd);
    if (converted == static_cast<std::size_t>(-1)) return std::string(cp932);
    return std::string(output.data(), output.size() - outLeft);
}

void KeepStandardStreams()
{
    // A reader that went away (a pipe into `head -1`) makes a write fail with EPIPE instead of
    // ending the program: the later jobs still run, and the failed write is told at the end.
    std::signal(SIGPIPE, SIG_IGN);
    // The lowest free descriptor is the one open() returns: each missing one of 0, 1, 2 is
    // filled in turn. Read-only, so that a write to a closed output fails (EBADF).
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (::open("/dev/null", O_RDONLY) != fd) return;
    }
}
