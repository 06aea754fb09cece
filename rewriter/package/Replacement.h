// The replacement of a package's files, a batch at a time: each file's temporary file from its
// creation to its place (PendingFile), its flush, the replacement in list order, its removal when
// the file is not replaced, and the flush of the folders where files were replaced.
#pragma once

#include "platform/platform.h"
#include "rewriter/package/ListedFolders.h"
#include "rewriter/package/ThreadPool.h"
#include "rewriter/report/JobReport.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Why a file that another program changed while the job ran is left as it is.
inline constexpr std::string_view kChangedMeanwhile =
    "changed by another program while it was being rewritten: left as that program made it";
// Why a file that another program changed as it was being replaced failed, its rewrite in place
// (where the replacement could not be undone).
inline constexpr std::string_view kChangedAsReplaced =
    "changed by another program as it was being replaced: its rewrite is in place, and that program's change is lost";
inline constexpr std::string_view kChangedAndKept =
    "changed by another program as it was being replaced: its rewrite is in place, and the file as that program left "
    "it is ";
// Why a file whose temporary file another program removed or replaced is left as it is.
inline constexpr std::string_view kTemporaryRemoved = "its temporary file was removed by another program";
inline constexpr std::string_view kTemporaryReplaced =
    "its temporary file was replaced by another program: left as it is, and the file as it was";

// The file stays as it was: its fate, and the failure told (unless one was noted first).
void MarkFailed(FileReport& report, FailedEntry entry, const std::string& entryPath, std::string reason);

// One file of a batch between its rewrite and its replacement. Its temporary file goes
//
//   None ──create──► Written ──flush──► Flushed ──put in place──► Replaced
//                       │                  │    └─not replaced──► Removed
//                       │                  └──not reached───────► Removed
//                       └──flush failed, not reached, abandoned──► Removed
//
//   Written or Flushed ──its folder moved since the scan──► Removed, from the folder that moved
//
// None: there is no temporary file (the file is left as it is, failed before one was created,
// or the job is a dry run). Written: created, written and still open, its writeback started.
// Flushed: on stable storage and closed. Replaced: it took its file's place, so the folder's
// names changed. Removed: deleted again (when deleting failed, the report says so). Every step
// is made in the folder held open since the scan (PendingFile::folder), never through a path:
// a folder that moved since the scan (or had a link put in its place) is the one written in,
// wherever it is now, and nothing goes where its old path leads. Such a file fails with the
// folder named, and its temporary file is removed from the folder that moved.
enum class TemporaryState { None, Written, Flushed, Replaced, Removed };
struct PendingFile {
    FileReport report;
    ListedFolders::Handle folder;  // the file's folder, held: every step is made in it
    TemporaryState state = TemporaryState::None;
    platform::File target;        // the temporary file while Written
    std::string temporary;        // its name
    platform::FileHold original;  // the file it replaces, until the batch lets go of it
    platform::EntryIdentity read; // the file as it was read
    platform::EntryIdentity written;  // the temporary file this job created and wrote
    std::string replacedAt;       // once Replaced: where the rewrite now is
    bool listedAsLink = false;    // the scan found a link (or other reparse point) there
    platform::DWORD flushError = 0;
    // It failed for lack of room on its volume, which files of its batch written at the same
    // time may have taken (see CInfRewriter::RewriteBatch).
    bool noSpace = false;
};

// The temporary files of a batch's files whose names differ only in case (OEM.INF and oem.inf:
// OEM.INF.tmp and oem.inf.tmp are one name to a folder that ignores case) take their names in
// list order, whichever thread gets there first: the first listed gets the plain name on every
// run, and the report is the same every time. Only such a file waits, for the one listed before
// it, and only to take its name; no other file waits at all. (Names are compared as the scan
// lowers them, A to Z: no other two listed files can have temporary names alike.)
class NameOrder {
public:
    // listed: the batch's files as listed (lower-cased), in list order.
    explicit NameOrder(const std::vector<std::string_view>& listed);
    // Waits until the file listed before k under the same name has taken its temporary name or
    // will take none.
    void WaitForTurn(std::size_t k);
    // File k has taken its temporary name, or will take none.
    void Done(std::size_t k);

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> m_before;  // for each file, the one listed before it under its name
    std::vector<char> m_awaited;        // whether a file listed after it waits for it
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::vector<char> m_done;
};

// The turn of one file of the batch: passed on at the latest when it goes out of scope, so that
// no way out of a file's rewrite keeps the files after it waiting.
class NameTurn {
public:
    NameTurn(NameOrder& order, std::size_t k) : m_order(order), m_k(k) {}
    ~NameTurn() { Done(); }
    NameTurn(const NameTurn&) = delete;
    NameTurn& operator=(const NameTurn&) = delete;

    void Wait() { m_order.WaitForTurn(m_k); }
    void Done();

private:
    NameOrder& m_order;
    std::size_t m_k;
    bool m_done = false;
};

class Replacement {
public:
    // folders: what the scan listed; diskWaits: the threads that wait for the disk.
    Replacement(const ListedFolders& folders, ThreadPool& diskWaits) : m_folders(folders), m_diskWaits(diskWaits) {}

    // Before the rewrite of file, read through source, is written: the file must still be where
    // the scan saw it, and its temporary file is created beside it (Written), its name taken in
    // turn; in a dry run none is created, and of what creating one would meet only a path too
    // long is told. False when the file failed (the report tells why).
    bool Begin(PendingFile& file, const platform::File& source, bool dryRun, NameTurn& turn);
    // Every way out before the replacement leaves the INF file as it was, without the temporary
    // file beside it: the file failed at entry, source closed, the temporary file removed.
    void Abandon(PendingFile& file, platform::File& source, FailedEntry entry, const std::string& entryPath,
                 std::string reason);

    // Every Written temporary file of batch[0, count) on stable storage, the flushes waited for
    // together; returns how many files from the start are ready to be put in place (a
    // temporary file that could not be flushed is removed and fails its file).
    std::size_t Flush(std::vector<PendingFile>& batch, std::size_t count);
    // The flushed files of batch[0, count) put in place one by one in list order (PutInPlace);
    // returns how many from the start were, up to the first that failed.
    std::size_t PutInPlace(std::vector<PendingFile>& batch, std::size_t count);
    // Removes the temporary file of a file that is not reached, or was abandoned, from its held
    // folder; false if it stays.
    bool RemoveTemporary(PendingFile& file);
    // Flushes the folders of the files of batch that were replaced, and lets go of the files
    // replaced; false with the first folder that could not be flushed as a failed entry in
    // *failure.
    bool Finish(std::vector<PendingFile>& batch, FileReport* failure);

    // The file of report failed at entry for reason, unless its folder is no longer the one
    // listed: then for that (a step in a folder exchanged with a link may fail for any reason:
    // the file not found, its temporary file gone, under Wine "the handle is invalid").
    void Fail(FileReport& report, FailedEntry entry, const std::string& entryPath, std::string reason) const;

private:

    // The flushed temporary file takes the place of the file found, which is then renamed to
    // its listed file name; false (the report tells why) when the file was not replaced, or was
    // but kept its name for another reason than the lower-case name being another file's. A
    // file that another program changed since it was read is not replaced, and its temporary
    // file is removed; nor is one whose folder is no longer where the scan listed it.
    bool PutInPlace(PendingFile& file);

    // Whether everything the replacement looks at is as the job left it: the folders as listed,
    // the file the one read, its temporary file its own. A look that did not find them so, or a
    // step that found a name missing, a moment before met a folder that was moved away and back
    // (exchanged with a link over and over): MovedMeanwhile tells that, as does a step by path
    // that the system says met a folder changed during it.
    bool AllInPlace(const PendingFile& file) const;
    // The files of batch[from, to) that were replaced put back in their places.
    void PutBack(std::vector<PendingFile>& batch, std::size_t from, std::size_t to);
    static std::string MovedMeanwhile(const std::string& found);

    const ListedFolders& m_folders;
    ThreadPool& m_diskWaits;
};
