// The scan of a package: every INF file below the named folder in list order (depth-first), the
// folders it listed, the first entry it could not list or spell, and the names that may be
// leftovers of an earlier run.
#pragma once

#include "rewriter/package/ListedFolders.h"
#include "rewriter/package/PackageLock.h"
#include "rewriter/report/JobReport.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class CFileFind;

// One INF file the scan listed.
struct ListedFile {
    std::string listed;  // its lower-cased full path
    // As the scan found it: in a folder that tells case apart, the lower-cased path may name no
    // file, or another one.
    std::string found;
    bool listedAsLink = false;  // the scan found a link (or another reparse point) of that name
};

// The first folder that could not be listed (or entry whose name the code page cannot spell),
// and how many INF files were listed before it.
struct ScanFailure {
    FileReport entry;
    std::size_t position = 0;
};

class PackageScan {
public:
    // Lists the INF files of the folder tree. The named folder may itself be a link; the scan
    // starts from the folder the system finds there, so the files it lists are the files the job
    // rewrites. False when that folder could not be listed (Failure() then says why, unless it is
    // absent or empty); below it, a folder that cannot be listed is an entry at which the
    // rewrite fails.
    bool Scan(const std::string& folder);

    // The files listed, in list order (taken by the job after the scan).
    std::vector<ListedFile>& Files() { return m_files; }
    // The folder the scan listed, as its entries' paths begin (ending in a separator): the named
    // folder's real form.
    const std::string& Root() const { return m_root; }
    const std::optional<ScanFailure>& Failure() const { return m_failure; }
    const ListedFolders& Folders() const { return m_folders; }
    // How many folders below the named one stay open from the scan on (see ListedFolders).
    void HoldFoldersAtMost(std::size_t count) { m_folders.HoldAtMost(count); }
    // The job's refusal to run: another run works in the folder, inside or around it (the scan
    // holds the folder's lock from its start until it goes).
    const std::optional<FileReport>& Refusal() const { return m_lock.Refusal(); }
    // Entries named as this program's temporary files are.
    const std::vector<std::string>& LeftoverCandidates() const { return m_leftoverCandidates; }

private:
    // Lists the INF files of one folder, open as handle, and, depth-first, of the folders below
    // it; false when the folder could not be listed. parent: the entry of the folder it was
    // listed in, and name its name there (none for the folder the job names).
    bool ScanFolder(const std::string& folder, ListedFolders::Handle handle, const ListedFolders::Entry* parent = nullptr,
                    std::string name = {});
    // A folder that could not be opened or listed (the last error tells why): false, the first
    // such failure noted, unless the folder is not there.
    bool NotListed(const std::string& folder);
    // An entry whose name the ANSI code page cannot spell.
    void NoteUnspelledName(const CFileFind& finder);

    std::string m_root;
    PackageLock m_lock;
    std::vector<ListedFile> m_files;
    ListedFolders m_folders;
    std::vector<std::string> m_leftoverCandidates;
    std::optional<ScanFailure> m_failure;
};
