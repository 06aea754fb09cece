// The file I/O of the core on Windows: the real calls, each after the fault-injection seam.
#include "FolderHandle.h"
#include "platform.h"
#include "platform_internal.h"

#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

// Whether a DACL has entries that its file took from its folder.
bool HasInheritedEntries(PACL dacl)
{
    if (dacl == nullptr) return false;
    for (::DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (::GetAce(dacl, i, &entry) && (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE)) return true;
    }
    return false;
}

// The access control of an open file, for a new file to be created with: its DACL. Without it
// a rewrite would take the access its folder passes on, which may open a private file to
// others. A file system without access control (FAT) has none: then nothing is given.
class AccessControl {
public:
    explicit AccessControl(HANDLE file)
    {
        PACL dacl = nullptr;
        if (file == INVALID_HANDLE_VALUE ||
            ::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &m_original) != ERROR_SUCCESS)
            return;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        ::DWORD revision = 0;
        if (!::GetSecurityDescriptorControl(m_original, &control, &revision) ||
            !::InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&m_descriptor, TRUE, dacl, FALSE))
            return;
        // A DACL that takes entries from its folder goes on taking them (from the same folder);
        // any other is given as it is, protected, or the folder's entries would be added to it
        // (Wine makes a file's DACL of its Unix mode, with no entry from its folder).
        if ((control & SE_DACL_PROTECTED) || !HasInheritedEntries(dacl))
            ::SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
        m_known = true;
    }
    ~AccessControl() { ::LocalFree(m_original); }
    AccessControl(const AccessControl&) = delete;
    AccessControl& operator=(const AccessControl&) = delete;

    // For CreateFile: null when there is none to give.
    SECURITY_ATTRIBUTES* Attributes() { return m_known ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_original = nullptr;  // holds the DACL that m_descriptor points to
    SECURITY_DESCRIPTOR m_descriptor = {};
    SECURITY_ATTRIBUTES m_attributes = {};
    bool m_known = false;
};

// A new file named name in the folder of the handle folder, created relative to that handle
// (NtCreateFile with the folder as its root): in that very folder, whatever its path leads to
// now. As CreateFileA with CREATE_NEW makes it; INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateInFolder(HANDLE folder, const std::string& name, ::DWORD attributes, SECURITY_ATTRIBUTES* security)
{
    std::wstring wide;
    if (!WideOfAnsi(name, &wide)) return INVALID_HANDLE_VALUE;
    UNICODE_STRING text;
    text.Buffer = wide.data();
    text.Length = text.MaximumLength = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, security ? security->lpSecurityDescriptor : nullptr);
    IO_STATUS_BLOCK status;
    HANDLE h = INVALID_HANDLE_VALUE;
    // DELETE too, so that one found where it does not belong can be removed through its handle.
    const NTSTATUS result = ::NtCreateFile(&h, GENERIC_WRITE | DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &status,
                                           nullptr, attributes, 0, FILE_CREATE,
                                           FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        ::SetLastError(::RtlNtStatusToDosError(result));
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

}  // namespace

bool WideOfAnsi(const std::string& text, std::wstring* wide)
{
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    wide->assign(static_cast<std::size_t>(length), L'\0');
    return length > 0 &&
           ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide->data(), length) == length;
}

bool DeleteFileA(const char* path)
{
    if (FaultInjected(FileOp::Delete, path) || PathTooLong(path)) return false;
    return ::DeleteFileA(path) != FALSE;
}

PutInPlaceResult PutInPlace(const std::string& temporary, const std::string& path, const std::string& renamedPath)
{
    FileHold none;
    return PutInPlaceHeld(temporary, path, renamedPath, none, EntryIdentity(), nullptr);
}

PutInPlaceResult PutInPlaceHeld(const std::string& temporary, const std::string& path, const std::string& renamedPath,
                                FileHold& original, const EntryIdentity& read, const EntryIdentity* nameNow)
{
    if (FaultInjected(FileOp::Move, path) || PathTooLong(temporary) || PathTooLong(path) || PathTooLong(renamedPath))
        return PutInPlaceResult::NothingChanged;
    // Windows refuses to replace a read-only file; Wine replaces it. Asked first, it is refused
    // on both, and stays as it was. The caller's look has the attributes already.
    if (nameNow && !nameNow->known) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return PutInPlaceResult::NothingChanged;
    }
    const ::DWORD attributes = nameNow ? static_cast<::DWORD>(nameNow->access) : ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PutInPlaceResult::NothingChanged;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetLastError(ERROR_FILE_READ_ONLY);  // the reason told: no call failed
        return PutInPlaceResult::NothingChanged;
    }
    // One step over the original, written through before it returns: there is never a moment
    // without the file.
    const PutInPlaceResult replaced = ReplaceHeld(temporary, path, original, read, nameNow);
    if (replaced != PutInPlaceResult::Done) return replaced;
    if (renamedPath == path) return PutInPlaceResult::Done;
    if (FaultInjected(FileOp::Move, renamedPath)) return PutInPlaceResult::NameKept;
    // Another case of the file's own name: MoveFileA renames it, and never overwrites a file
    // that has that name already (possible in a folder that tells case apart).
    if (::MoveFileA(path.c_str(), renamedPath.c_str())) return PutInPlaceResult::Done;
    const ::DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? PutInPlaceResult::NameTaken
                                                                       : PutInPlaceResult::NameKept;
}

bool FlushFolder(const std::string& folder)
{
    // PutInPlace has written each replacement through already (MOVEFILE_WRITE_THROUGH); a
    // folder's own handle would need FILE_FLAG_BACKUP_SEMANTICS and write access to it.
    return !FaultInjected(FileOp::FlushFolder, folder) && !PathTooLong(folder);
}

// ---- File ---------------------------------------------------------------------------

const File::Handle File::kClosed = INVALID_HANDLE_VALUE;

File::~File()
{
    if (IsOpen()) ::CloseHandle(m_handle);
}

File::File(File&& other) noexcept
    : m_volume(other.m_volume), m_volumeKnown(other.m_volumeKnown), m_asItsEntry(other.m_asItsEntry), m_handle(other.m_handle),
      m_path(std::move(other.m_path))
{
    other.m_handle = kClosed;
    other.m_volumeKnown = false;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (IsOpen()) ::CloseHandle(m_handle);
        m_handle = other.m_handle;
        m_path = std::move(other.m_path);
        m_volume = other.m_volume;
        m_volumeKnown = other.m_volumeKnown;
        m_asItsEntry = other.m_asItsEntry;
        other.m_handle = kClosed;
        other.m_volumeKnown = false;
    }
    return *this;
}

bool File::OpenRead(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::OpenRead, path) || PathTooLong(path)) return false;
    m_asItsEntry = false;
    // A folder cannot be opened this way (it would need FILE_FLAG_BACKUP_SEMANTICS).
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const ::DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        // A pipe or a device: no file to rewrite.
        ::SetLastError(type == FILE_TYPE_PIPE ? kErrorIsAFifo : type == FILE_TYPE_CHAR ? kErrorIsADevice : ERROR_NOT_SUPPORTED);
        return false;
    }
    m_handle = h;
    m_path = path;
    return true;
}

bool File::OpenRead(const FolderHandle& folder, const std::string& path, bool throughLink)
{
    if (!folder.IsOpen()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!OpenRead(path)) return false;
    // Read only from the held folder: a file reached through a path that leads elsewhere now
    // (under Wine, where a held folder can be renamed) is not this folder's. One found elsewhere
    // is an entry of the folder read through a link when the folder's path still leads to the
    // folder held (Wine shows a Unix link to a file as no reparse point).
    if (throughLink) return true;
    const std::string name = path.substr(FileNameOffset(path));
    if (folder.Holds(m_handle, &name, &m_asItsEntry)) {
        // An entry of the held folder is on the folder's volume.
        m_volume = folder.m_volume;
        m_volumeKnown = folder.m_volumeKnown;
        return true;
    }
    if (IdentityOf(FolderOf(path), true).SameEntry(folder.Identity())) return true;
    Close();
    ::SetLastError(kErrorFolderMoved);
    return false;
}

bool File::OpenedAsItsEntry() const
{
    return IsOpen() && m_asItsEntry;
}

bool File::Create(const std::string& path)
{
    if (IsOpen() || FaultInjected(FileOp::Create, path) || PathTooLong(path)) return false;
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    m_handle = h;
    m_path = path;
    return true;
}

File::CreateResult File::CreateNew(const std::string& path, const File& like)
{
    return CreateNewIn(nullptr, path, like);
}

File::CreateResult File::CreateNew(const FolderHandle& folder, const std::string& path, const File& like)
{
    // Made relative to the folder's handle, so in that folder by its making; and looked at by its
    // final path all the same before a byte is written (under Wine, which makes a name relative
    // to a folder's handle by the folder's path, it may have been made elsewhere).
    const CreateResult created = CreateNewIn(&folder, path, like);
    if (created != CreateResult::Created) return created;
    if (folder.Holds(m_handle)) {
        // Made in the held folder: on the folder's volume.
        m_volume = folder.m_volume;
        m_volumeKnown = folder.m_volumeKnown;
        return created;
    }
    // Removed again through its own handle.
    FILE_DISPOSITION_INFO remove{TRUE};
    ::SetFileInformationByHandle(m_handle, FileDispositionInfo, &remove, sizeof remove);
    Close();
    ::SetLastError(kErrorFolderMoved);
    return CreateResult::Failed;
}

File::CreateResult File::CreateNewIn(const FolderHandle* folder, const std::string& path, const File& like)
{
    if (IsOpen() || FaultInjected(FileOp::Create, path) || PathTooLong(path)) return CreateResult::Failed;
    // Only its attributes: the basic information, which needs no look at the volume.
    FILE_BASIC_INFO original;
    if (!like.IsOpen() || !::GetFileInformationByHandleEx(like.m_handle, FileBasicInfo, &original, sizeof original))
        return CreateResult::Failed;
    // Hidden and system as the original; archive, as for any file that has changed.
    const ::DWORD attributes =
        (original.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
        FILE_ATTRIBUTE_ARCHIVE;
    // Created with the original's access control: never for a moment with its folder's. The
    // creator of a file is given the access it asks for, whatever access control the file has.
    // A read-only original is never replaced (PutInPlace refuses it), and its temporary file is
    // removed: that one keeps its folder's, as one with the original's could not be removed
    // under Wine (a file its owner may not write is read-only there).
    const bool readOnly = (original.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    AccessControl access(readOnly ? INVALID_HANDLE_VALUE : like.m_handle);
    const HANDLE h = folder ? CreateInFolder(static_cast<HANDLE>(folder->m_handle), path.substr(FileNameOffset(path)), attributes,
                                             access.Attributes())
                            : ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, access.Attributes(), CREATE_NEW, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const ::DWORD error = ::GetLastError();
        // A folder of that name is refused with another error than a file's.
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        // The reason is the creation's, not the look's ("file not found").
        ::SetLastError(error);
        return taken ? CreateResult::NameTaken : CreateResult::Failed;
    }
    m_handle = h;
    m_path = path;
    return CreateResult::Created;
}

std::ptrdiff_t File::Read(void* buffer, std::size_t size)
{
    if (!IsOpen() || FaultInjected(FileOp::Read, m_path)) return -1;
    ::DWORD n = 0;
    const ::DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<::DWORD>(size);
    if (!::ReadFile(m_handle, buffer, ask, &n, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(n);
}

bool File::Write(const void* data, std::size_t size)
{
    if (!IsOpen() || FaultInjected(FileOp::Write, m_path)) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ::DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<::DWORD>(size);
        ::DWORD n = 0;
        if (!::WriteFile(m_handle, p, ask, &n, nullptr) || n == 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

long long File::Size() const
{
    LARGE_INTEGER size;
    return IsOpen() && ::GetFileSizeEx(m_handle, &size) ? static_cast<long long>(size.QuadPart) : -1;
}

bool File::Rewind()
{
    return IsOpen() && ::SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN) == 0;
}

void File::StartFlush()
{
    // Windows has no call that starts writeback without waiting for it.
}

bool File::Flush()
{
    if (!IsOpen() || FaultInjected(FileOp::Flush, m_path)) return false;
    return ::FlushFileBuffers(m_handle) != FALSE;
}

bool File::Close()
{
    if (!IsOpen()) return false;
    const HANDLE h = m_handle;
    m_handle = kClosed;
    m_volumeKnown = false;
    const bool injected = FaultInjected(FileOp::Close, m_path);
    const bool closed = ::CloseHandle(h) != FALSE;
    return closed && !injected;
}

}  // namespace platform

namespace platform {

namespace {

// The serial numbers of the volumes that folders' entries are on, while a FolderCache lives.
// A volume's serial number is the one dear question of an entry's identity (under Wine a request
// to the mount manager, about 0.3 ms, where the rest of it takes a few microseconds).
class VolumeSerials {
public:
    void Begin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_users;
    }
    void End()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_users == 0) m_byFolder.clear();
    }
    // The serial number of the volume of h, an entry of folder (opened as itself); asked once
    // per folder while a FolderCache lives, and each time otherwise.
    bool Of(HANDLE h, const std::string* folder, unsigned long long* serial)
    {
        if (folder) {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_byFolder.find(*folder);
            if (it != m_byFolder.end()) {
                *serial = it->second;
                return true;
            }
        }
        ::DWORD asked = 0;
        if (!::GetVolumeInformationByHandleW(h, nullptr, 0, &asked, nullptr, nullptr, nullptr, 0)) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!::GetFileInformationByHandle(h, &info)) return false;
            asked = info.dwVolumeSerialNumber;
        }
        *serial = asked;
        if (folder) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_users > 0) m_byFolder.emplace(*folder, asked);
        }
        return true;
    }

private:
    std::mutex m_mutex;
    int m_users = 0;
    std::unordered_map<std::string, unsigned long long> m_byFolder;
};

VolumeSerials& Serials()
{
    static VolumeSerials serials;
    return serials;
}

// The file index, as GetFileInformationByHandle gives it, without the look at the volume that
// that call makes.
bool FileIndexOf(HANDLE h, unsigned long long* index)
{
    struct InternalInformation {
        LARGE_INTEGER IndexNumber;
    } internal;
    constexpr auto kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
    IO_STATUS_BLOCK status;
    if (::NtQueryInformationFile(h, &status, &internal, sizeof internal, kFileInternalInformation) < 0) return false;
    *index = static_cast<unsigned long long>(internal.IndexNumber.QuadPart);
    return true;
}

// volumeFolder: the folder h is an entry of, for a handle opened on the entry itself (whose
// volume is the folder's); null for one opened through links, which may lead anywhere.
// knownVolume: the serial number of h's volume when it is known already (nothing is asked then).
EntryIdentity IdentityFromHandle(HANDLE h, const std::string* volumeFolder, const unsigned long long* knownVolume = nullptr)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    EntryIdentity identity;
    if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
        !FileIndexOf(h, &identity.index))
        return {};
    if (knownVolume)
        identity.volume = *knownVolume;
    else if (!Serials().Of(h, volumeFolder, &identity.volume))
        return {};
    identity.known = true;
    identity.isLink = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    identity.isFolder = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    identity.size = static_cast<unsigned long long>(standard.EndOfFile.QuadPart);
    identity.writeTime = static_cast<unsigned long long>(basic.LastWriteTime.QuadPart);
    identity.links = standard.NumberOfLinks;
    identity.changeTime = static_cast<unsigned long long>(basic.ChangeTime.QuadPart);
    identity.ownedByUser = true;
    identity.access = basic.FileAttributes;
    return identity;
}

}  // namespace

EntryIdentity HandleIdentity(void* handle)
{
    return IdentityFromHandle(static_cast<HANDLE>(handle), nullptr);
}

EntryIdentity HandleIdentity(void* handle, unsigned long long volume)
{
    return IdentityFromHandle(static_cast<HANDLE>(handle), nullptr, &volume);
}

bool HandleVolume(void* handle, unsigned long long* serial)
{
    return Serials().Of(static_cast<HANDLE>(handle), nullptr, serial);
}

FolderCache::FolderCache()
{
    Serials().Begin();
}

FolderCache::~FolderCache()
{
    Serials().End();
}

void* OpenEntryToLook(const std::string& path, bool followLink)
{
    // Opened to read its attributes alone (which no other program's sharing refuses), a reparse
    // point as itself (unless followed), a folder too.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

EntryIdentity IdentityOf(const std::string& path, bool followLink)
{
    const HANDLE h = OpenEntryToLook(path, followLink);
    if (h == INVALID_HANDLE_VALUE) return {};
    // Opened as itself, the entry is on its folder's volume; followed, wherever its link leads.
    const std::string folder = FolderOf(path);
    const EntryIdentity identity = IdentityFromHandle(h, followLink ? nullptr : &folder);
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    ::SetLastError(error);
    return identity;
}

EntryIdentity FolderHandle::Identity() const
{
    if (!IsOpen()) return {};
    return IdentityFromHandle(static_cast<HANDLE>(m_handle), nullptr, m_volumeKnown ? &m_volume : nullptr);
}

bool File::Volume(unsigned long long* serial) const
{
    if (!IsOpen()) return false;
    // Opened through any link on the way: unless it was found in a held folder, its volume is
    // asked of the file itself.
    if (!m_volumeKnown) m_volumeKnown = HandleVolume(m_handle, &m_volume);
    *serial = m_volume;
    return m_volumeKnown;
}

EntryIdentity File::OpenIdentity() const
{
    unsigned long long volume = 0;
    if (!Volume(&volume)) return {};
    return IdentityFromHandle(static_cast<HANDLE>(m_handle), nullptr, &volume);
}

}  // namespace platform
