// The replacement of a batch's files: temporary files created (those of case twins in list
// order), flushed together, put in place one by one, removed where a file is not replaced, their
// folders flushed.
#include "rewriter/package/Replacement.h"

#include "platform/ExistingPath.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/PathText.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace {

std::string LastErrorText()
{
    return platform::ErrorText(platform::GetLastError());
}

// How many names a temporary file may try: the file's name with ".tmp", then with a number
// before it.
constexpr int kTemporaryNames = 100;

// Creates the temporary file beside found, a new file that no other entry or run has: an entry
// that already has the name (a file left by an earlier run, a link, a folder, another run's
// temporary file) is never opened, emptied or removed, and the next name is tried.
bool CreateTemporary(const platform::FolderHandle& folder, const std::string& found, const platform::File& source,
                     platform::File& target, std::string& temporary, FileReport& report)
{
    for (int n = 0; n < kTemporaryNames; ++n) {
        temporary = found + (n == 0 ? std::string() : "." + std::to_string(n)) + std::string(kTemporarySuffix);
        switch (target.CreateNew(folder, temporary, source)) {
        case platform::File::CreateResult::Created:
            return true;
        case platform::File::CreateResult::NameTaken:
            report.temporaryNameTaken = true;
            break;
        case platform::File::CreateResult::Failed:
            return false;
        }
    }
    return false;
}

// Whether a link (or another reparse point) has taken the place of a file that the scan found
// as none, and was read through (source: the file as read).
bool LinkPutInPlace(const PendingFile& file, const platform::File& source)
{
    if (file.listedAsLink || source.OpenedAsItsEntry()) return false;
    const platform::EntryIdentity now = file.folder->IdentityIn(file.report.foundPath);
    return now.known && now.isLink;
}

// Whether the file's path still leads to the file that was read, unchanged (and through no link
// put in its place since the scan); *seen, when given, takes what it leads to.
bool StillTheFileRead(const PendingFile& file, platform::EntryIdentity* seen = nullptr)
{
    // The entry itself first: anything but a link is the file it is, with no second look.
    platform::EntryIdentity now = file.folder->IdentityIn(file.report.foundPath);
    if (now.known && now.isLink) {
        // A link that was not there when the folder was listed is another program's; read
        // through one that was, the file is compared as the file it leads to.
        if (!file.listedAsLink) return false;
        now = file.folder->IdentityIn(file.report.foundPath, true);
    }
    if (seen) *seen = now;
    return now.SameContent(file.read);
}

// The reason a file failed, and the temporary file that stays beside it when it could not be
// removed (why, from the last error).
std::string WithTemporaryLeft(std::string reason, bool removed, const PendingFile& file)
{
    if (removed) return reason;
    return reason + "; its temporary file " + file.temporary + " could not be removed: " + LastErrorText();
}

}  // namespace

void MarkFailed(FileReport& report, FailedEntry entry, const std::string& entryPath, std::string reason)
{
    NoteFailure(report, entry, entryPath, std::move(reason));
    report.fate = FileFate::Failed;
}

NameOrder::NameOrder(const std::vector<std::string_view>& listed)
    : m_before(listed.size(), kNone), m_awaited(listed.size(), 0), m_done(listed.size(), 0)
{
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const auto [at, first] = last.try_emplace(listed[k], k);
        if (first) continue;
        m_before[k] = at->second;
        m_awaited[at->second] = 1;
        at->second = k;
    }
}

void NameOrder::WaitForTurn(std::size_t k)
{
    const std::size_t before = m_before[k];
    if (before == kNone) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_turn.wait(lock, [&] { return m_done[before] != 0; });
}

void NameOrder::Done(std::size_t k)
{
    if (!m_awaited[k]) return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done[k] = 1;
    }
    m_turn.notify_all();
}

void NameTurn::Done()
{
    if (m_done) return;
    m_done = true;
    m_order.Done(m_k);
}

bool Replacement::Begin(PendingFile& file, const platform::File& source, bool dryRun, NameTurn& turn)
{
    FileReport& report = file.report;
    const std::string& found = report.foundPath;
    // Held from here until its replacement: another program's write is refused, or seen (see
    // platform::FileHold).
    if (!dryRun) file.original = source.Hold();
    file.read = source.OpenIdentity();
    // A link that another program put in the file's place since the scan was read through: what
    // it leads to is not this file, and the link is that program's to keep.
    if (LinkPutInPlace(file, source)) {
        MarkFailed(report, FailedEntry::InfFile, found, std::string(kChangedMeanwhile));
        return false;
    }
    // The temporary file goes into the folder the scan listed, or nowhere: it is made in the
    // folder held (CreateTemporary), wherever that is now, and whether the folder's path still
    // leads there is asked right before the replacement, where it matters. A dry run, which
    // replaces nothing, asks here.
    if (dryRun) {
        const std::string moved = m_folders.Changed(found);
        if (!moved.empty()) {
            MarkFailed(report, FailedEntry::InfFile, found, moved);
            return false;
        }
    }
    file.temporary = found + std::string(kTemporarySuffix);
    turn.Wait();
    if (dryRun) {
        if (!platform::PathFits(file.temporary)) {
            MarkFailed(report, FailedEntry::TemporaryFile, file.temporary, LastErrorText());
            return false;
        }
        report.temporaryNameTaken = IsExistingFile(file.temporary) || IsExistingFolder(file.temporary);
    } else if (!CreateTemporary(*file.folder, found, source, file.target, file.temporary, report)) {
        // Windows tells only here that the folder's path leads elsewhere now.
        const platform::DWORD error = platform::GetLastError();
        file.noSpace = platform::IsNoSpaceError(error);
        if (error == platform::kErrorFolderMoved) {
            MarkFailed(report, FailedEntry::InfFile, found, FolderMovedReason(platform::FolderOf(found)));
        } else if (platform::IsFolderChangedDuringCallError(error)) {
            Fail(report, FailedEntry::InfFile, found, MovedMeanwhile(found));
        } else {
            Fail(report, FailedEntry::TemporaryFile, file.temporary, platform::ErrorText(error));
        }
        return false;
    } else {
        file.state = TemporaryState::Written;
        file.written = file.target.OpenIdentity();
    }
    turn.Done();
    return true;
}

void Replacement::Fail(FileReport& report, FailedEntry entry, const std::string& entryPath, std::string reason) const
{
    std::string moved = m_folders.Changed(report.foundPath);
    if (moved.empty()) return MarkFailed(report, entry, entryPath, std::move(reason));
    MarkFailed(report, FailedEntry::InfFile, report.foundPath, std::move(moved));
}

void Replacement::Abandon(PendingFile& file, platform::File& source, FailedEntry entry, const std::string& entryPath,
                          std::string reason)
{
    Fail(file.report, entry, entryPath, std::move(reason));
    source.Close();
    if (!RemoveTemporary(file)) NoteFailure(file.report, FailedEntry::TemporaryFile, file.temporary, LastErrorText());
}

std::size_t Replacement::Flush(std::vector<PendingFile>& batch, std::size_t count)
{
    const auto written = [](const PendingFile& f) { return f.state == TemporaryState::Written; };
    if (std::any_of(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count), written)) {
        m_diskWaits.Run(count, [&](std::size_t k) {
            PendingFile& file = batch[k];
            if (!written(file)) return;
            if (file.target.Flush() && file.target.Close()) {
                file.state = TemporaryState::Flushed;
            } else {
                file.flushError = platform::GetLastError();
            }
        });
    }
    // The first that could not be flushed ends the batch there.
    for (std::size_t k = 0; k < count; ++k) {
        PendingFile& file = batch[k];
        if (!written(file)) continue;
        file.noSpace = platform::IsNoSpaceError(file.flushError);
        Fail(file.report, FailedEntry::TemporaryFile, file.temporary, platform::ErrorText(file.flushError));
        if (!RemoveTemporary(file)) NoteFailure(file.report, FailedEntry::TemporaryFile, file.temporary, LastErrorText());
        return k;
    }
    return count;
}

std::size_t Replacement::PutInPlace(std::vector<PendingFile>& batch, std::size_t count)
{
    std::size_t reached = 0;
    while (reached < count && (batch[reached].state != TemporaryState::Flushed || PutInPlace(batch[reached]))) ++reached;
    // The last look at each file replaced, once the batch is: a change that another program began
    // before a file's replacement and made after the look behind it (a writer that found the file
    // by its name before the exchange and came to it after) is undone still, and the job stops at
    // that file as at any failure, the files after it put back too.
    // The file that failed, when it failed once replaced (its name not lowered), is looked at too.
    const std::size_t replaced = reached < count ? reached + 1 : reached;
    for (std::size_t k = 0; k < replaced; ++k) {
        PendingFile& file = batch[k];
        if (!platform::ReplacedKept(file.original)) continue;
        if (platform::ReplacedUnchanged(file.original, file.read)) {
            if (platform::DropReplaced(file.original)) continue;
            MarkFailed(file.report, FailedEntry::TemporaryFile, file.temporary,
                       "holds the file that the rewrite replaced, which could not be removed: " + LastErrorText());
            PutBack(batch, k + 1, replaced);
            return k;
        }
        PutBack(batch, k, replaced);
        if (file.state == TemporaryState::Replaced) {
            MarkFailed(file.report, FailedEntry::InfFile, file.report.foundPath, std::string(kChangedAndKept) + file.temporary);
        } else {
            const bool removed = RemoveTemporary(file);
            MarkFailed(file.report, FailedEntry::InfFile, file.report.foundPath,
                       WithTemporaryLeft(std::string(kChangedMeanwhile), removed, file));
        }
        return k;
    }
    return reached;
}

void Replacement::PutBack(std::vector<PendingFile>& batch, std::size_t from, std::size_t to)
{
    // Each back in its place, its rewrite its temporary file again (removed as any file's after
    // a failure). One replaced by a rename (a file system that cannot exchange names) stays
    // rewritten.
    for (std::size_t k = from; k < to; ++k) {
        PendingFile& file = batch[k];
        if (file.state != TemporaryState::Replaced || !platform::ReplacedKept(file.original)) continue;
        if (platform::TakeBack(file.original, file.replacedAt, file.report.foundPath)) file.state = TemporaryState::Flushed;
    }
}

bool Replacement::PutInPlace(PendingFile& file)
{
    FileReport& report = file.report;
    const std::string& found = report.foundPath;
    // Right before the replacement: the file must be where the scan saw it, as it was read.
    const std::string moved = m_folders.Changed(found);
    if (!moved.empty()) {
        // Its name now leads elsewhere: the file stays as it was in the folder that moved, and
        // its temporary file is removed from there.
        const bool removed = RemoveTemporary(file);
        MarkFailed(report, FailedEntry::InfFile, found, WithTemporaryLeft(moved, removed, file));
        return false;
    }
    // Only the file this job wrote takes the file's place: never one that another program (or
    // another run) put under its name, nor one found elsewhere than in the folder held.
    const platform::EntryIdentity temporary = file.folder->HeldEntryIdentity(file.temporary);
    if (!temporary.SameEntry(file.written)) {
        const bool elsewhere = !temporary.known && platform::GetLastError() == platform::kErrorFolderMoved;
        if (elsewhere || AllInPlace(file)) {
            const bool removed = RemoveTemporary(file);
            Fail(report, FailedEntry::InfFile, found, WithTemporaryLeft(MovedMeanwhile(found), removed, file));
            return false;
        }
        file.state = TemporaryState::None;
        Fail(report, FailedEntry::TemporaryFile, file.temporary,
             std::string(temporary.known ? kTemporaryReplaced : kTemporaryRemoved));
        return false;
    }
    // The last look before the step: the file's name leads to the file read, as it was read.
    platform::EntryIdentity nameNow;
    if (!StillTheFileRead(file, &nameNow)) {
        const std::string reason = AllInPlace(file) ? MovedMeanwhile(found) : std::string(kChangedMeanwhile);
        const bool removed = RemoveTemporary(file);
        Fail(report, FailedEntry::InfFile, found, WithTemporaryLeft(reason, removed, file));
        return false;
    }
    // Only the file's own name is lowered; the folders above it keep theirs.
    const std::size_t nameAt = platform::FileNameOffset(found);
    const std::string renamed = found.substr(0, nameAt) + ToLowerCopy(found.substr(nameAt));
    const platform::PutInPlaceResult result =
        platform::PutInPlace(*file.folder, file.temporary, found, renamed, file.original, file.read, nameNow);
    if (result != platform::PutInPlaceResult::NothingChanged && result != platform::PutInPlaceResult::Changed)
        file.state = TemporaryState::Replaced;
    file.replacedAt = result == platform::PutInPlaceResult::Done ? renamed : found;
    switch (result) {
    case platform::PutInPlaceResult::Changed: {  // at the last moment: left as that program made it
        const bool removed = RemoveTemporary(file);
        MarkFailed(report, FailedEntry::InfFile, found, WithTemporaryLeft(std::string(kChangedMeanwhile), removed, file));
        return false;
    }
    case platform::PutInPlaceResult::ChangedReplaced:
        MarkFailed(report, FailedEntry::InfFile, found, std::string(kChangedAsReplaced));
        return false;
    case platform::PutInPlaceResult::Done:
        return true;
    case platform::PutInPlaceResult::NameTaken:  // the lower-case name is another file's
        report.nameKept = true;
        return true;
    case platform::PutInPlaceResult::NameKept:  // rewritten, but its name was not lowered
        report.nameKept = true;
        MarkFailed(report, FailedEntry::InfFile, found, LastErrorText());
        return false;
    case platform::PutInPlaceResult::NothingChanged:
        break;
    }
    const platform::DWORD error = platform::GetLastError();
    const bool movedMeanwhile = platform::IsFolderChangedDuringCallError(error) ||
                                (platform::IsNotFoundError(error) && AllInPlace(file));
    const std::string reason = movedMeanwhile ? MovedMeanwhile(found) : platform::ErrorText(error);
    const bool removed = RemoveTemporary(file);
    Fail(report, FailedEntry::InfFile, found, WithTemporaryLeft(reason, removed, file));
    return false;
}

bool Replacement::AllInPlace(const PendingFile& file) const
{
    return m_folders.Changed(file.report.foundPath).empty() && StillTheFileRead(file) &&
           file.folder->IdentityIn(file.temporary).SameEntry(file.written);
}

std::string Replacement::MovedMeanwhile(const std::string& found)
{
    return "its folder " + platform::FolderOf(found) + " was moved, or replaced by a link, while the file was being rewritten";
}

bool Replacement::RemoveTemporary(PendingFile& file)
{
    if (file.state != TemporaryState::Written && file.state != TemporaryState::Flushed) return true;
    file.target.Close();
    file.state = TemporaryState::Removed;
    return file.folder->Remove(file.temporary);
}

bool Replacement::Finish(std::vector<PendingFile>& batch, FileReport* failure)
{
    // Each folder as the files' paths name it, and held.
    std::vector<std::pair<std::string, const platform::FolderHandle*>> folders;
    for (const PendingFile& file : batch) {
        if (file.state != TemporaryState::Replaced) continue;
        std::string folder = platform::FolderOf(file.report.foundPath);
        const auto named = [&](const auto& known) { return known.first == folder; };
        if (std::none_of(folders.begin(), folders.end(), named)) folders.emplace_back(std::move(folder), file.folder.get());
    }
    if (folders.empty()) return true;  // nothing replaced (a dry run, or a failure first)
    // The folders flushed and the replaced files let go of, all waited for together.
    std::vector<char> flushed(folders.size(), 0);
    std::vector<platform::DWORD> errors(folders.size(), 0);
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        tasks.emplace_back([&, i] {
            flushed[i] = folders[i].second->Flush();
            if (!flushed[i]) errors[i] = platform::GetLastError();
        });
    }
    for (PendingFile& file : batch) tasks.emplace_back([&file] { file.original.Release(); });
    m_diskWaits.Run(tasks.size(), [&](std::size_t k) { tasks[k](); });
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (flushed[i]) continue;
        *failure = FolderFailure(folders[i].first, errors[i]);
        return false;
    }
    return true;
}
