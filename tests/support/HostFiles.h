// Entries that the program's own platform layer cannot make: names that differ only in case
// (it finds the existing one instead), symbolic links and hard links. Natively they are made
// with POSIX calls. Under Wine they are made by the host's shell, which a Windows program
// there can start: Wine runs a Unix program named by its Z: path (its process handle cannot be
// waited on, so the script signals its end with a file). On Windows itself there is no host
// shell: tests that need one skip there.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace hostfiles {

bool RunningUnderWine();
// Whether entries can be made here (natively and under Wine).
bool Available();

// The file with exactly this name, its missing folders made with exactly their names.
void WriteExactly(const std::string& path, const std::string& bytes);
void MakeDirsExactly(const std::string& path);
// A symbolic link at path to target (a path of this program, stored as the host names it).
void Symlink(const std::string& target, const std::string& path);
// A second name for an existing file.
void HardLink(const std::string& existing, const std::string& path);
// The target of the symbolic link at path as the host names it; nullopt when path is no link.
std::optional<std::string> ReadLink(const std::string& path);
// The path as the host names it (under Wine, the Unix path behind a drive letter).
std::string HostName(const std::string& path);
// The host's permission bits of a file (under Wine, what Wine made of its access control).
void SetMode(const std::string& path, unsigned mode);
unsigned ModeOf(const std::string& path);
// A small tmpfs mounted on an existing folder, then made read-only, then taken away (only the
// superuser may; false when it cannot be done).
bool MountTmpfs(const std::string& folder);
bool RemountReadOnly(const std::string& folder);
void Unmount(const std::string& folder);

// Exchanges the names of the entries at a and b (renameat2 with RENAME_EXCHANGE) over and over,
// as fast as the host allows, until Stop: natively from a thread of its own, under Wine from a
// program of the host (python3, which a Windows program cannot be). Each exchange is one step:
// at every moment each name leads to one of the two entries.
class ExchangeLoop {
public:
    ExchangeLoop(const std::string& a, const std::string& b);
    ~ExchangeLoop();
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;

    // Stops the loop (once it has made at least one exchange) and returns how many it made.
    unsigned long Stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A file's relative path after the job has lowered its name: the last component in lower case,
// the folders as they are. Under Wine the stored spelling stays: Wine reports success for a
// rename to another case of a file's own name but keeps the name it has (see PlatformTest).
std::string AfterLowering(const std::string& relative);

}  // namespace hostfiles
