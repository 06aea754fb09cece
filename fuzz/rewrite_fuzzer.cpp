// libFuzzer target: the rewrite of one INF file with random content and random data files,
// checked against the properties of RewriteInvariants.h. A broken property aborts with its
// description, which libFuzzer reports as a crash and saves the input for.
#include "fuzz/RewriteInvariants.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// One scratch folder per fuzzing process, on a memory file system where there is one: every
// rewrite flushes its file to storage.
class Scratch {
public:
    Scratch()
    {
        const char* root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/tessaly-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_path = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    const std::string problem = fuzzcheck::CheckRewrite(fuzzcheck::SplitInput(data, size), scratch.Path());
    if (!problem.empty()) {
        std::fprintf(stderr, "rewrite property broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
