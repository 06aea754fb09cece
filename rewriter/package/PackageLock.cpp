// One run per package: its folder's lock, and the other runs' locks above and below it.
#include "rewriter/package/PackageLock.h"

void PackageLock::Take(const std::string& root)
{
    switch (m_lock.Take(root)) {
    case platform::FolderLock::Result::Taken:
        break;
    case platform::FolderLock::Result::Held:
        Refuse(root, std::string(kAnotherRun));
        break;
    case platform::FolderLock::Result::Failed:
        // A folder that cannot even be opened cannot be listed either: the scan tells why, and
        // nothing is written. Should it be listed all the same, the job does not run unlocked.
        Refuse(root, "it could not be locked against another run of this program: " +
                         platform::ErrorText(platform::GetLastError()));
        break;
    }
}

void PackageLock::NoteListed(const std::string& folder)
{
    if (!m_refusal && platform::FolderLock::HeldByAnotherRun(folder)) Refuse(folder, std::string(kAnotherRun));
}

void PackageLock::LookAbove(const std::string& root)
{
    for (std::string folder = platform::FolderOf(root), below = root; !m_refusal && folder != below;
         below = folder, folder = platform::FolderOf(folder)) {
        if (platform::FolderLock::HeldByAnotherRun(folder)) Refuse(folder, std::string(kAnotherRun));
    }
}

void PackageLock::Refuse(const std::string& folder, std::string reason)
{
    FileReport refusal;
    refusal.path = refusal.foundPath = folder;
    refusal.fate = FileFate::Failed;
    NoteFailure(refusal, FailedEntry::Job, folder, std::move(reason));
    m_refusal = std::move(refusal);
}
