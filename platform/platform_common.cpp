// Parts of the platform layer that are the same everywhere: the lead-byte rule in force and
// the fault-injection seam.
#include "platform.h"
#include "platform_internal.h"
#include "FolderHandle.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <mutex>

namespace platform {

namespace {

LeadByteRule g_leadByteRule = nullptr;
std::string g_moduleFileName;
bool g_moduleFileNameSet = false;
DWORD g_moduleFileNameError = 0;
// Atomic, so that a hook may take itself away while other threads ask it.
std::atomic<FaultHook> g_faultHook{nullptr};
std::atomic<void*> g_faultContext{nullptr};

}  // namespace

bool IsCodePage932LeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

ScopedLeadByteRule::ScopedLeadByteRule(LeadByteRule rule) : m_previous(g_leadByteRule)
{
    g_leadByteRule = rule;
}

ScopedLeadByteRule::~ScopedLeadByteRule()
{
    g_leadByteRule = m_previous;
}

bool IsDBCSLeadByte(unsigned char c)
{
    return g_leadByteRule ? g_leadByteRule(c) : SystemIsDBCSLeadByte(c);
}

ScopedModuleFileName::ScopedModuleFileName(std::string name)
    : m_previous(std::move(g_moduleFileName)), m_hadPrevious(g_moduleFileNameSet), m_previousError(g_moduleFileNameError)
{
    g_moduleFileName = std::move(name);
    g_moduleFileNameSet = true;
    g_moduleFileNameError = 0;
}

ScopedModuleFileName::ScopedModuleFileName(ModuleFileNameFails fails) : ScopedModuleFileName(std::string())
{
    g_moduleFileNameError = fails.error;
}

ScopedModuleFileName::~ScopedModuleFileName()
{
    g_moduleFileName = std::move(m_previous);
    g_moduleFileNameSet = m_hadPrevious;
    g_moduleFileNameError = m_previousError;
}

DWORD CopyModuleFileName(const std::string& name, char* buffer, DWORD size)
{
    if (size == 0) return 0;
    // As Windows does: a name that does not fit is cut and still terminated, and the result
    // is the buffer's size.
    const std::size_t copied = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
    if (copied == name.size()) return static_cast<DWORD>(copied);
    SetLastError(kErrorInsufficientBuffer);
    return size;
}

DWORD GetModuleFileNameA(void* module, char* buffer, DWORD size)
{
    if (module != nullptr || !g_moduleFileNameSet) return SystemGetModuleFileNameA(module, buffer, size);
    if (g_moduleFileNameError != 0) {
        SetLastError(g_moduleFileNameError);
        return 0;
    }
    return CopyModuleFileName(g_moduleFileName, buffer, size);
}

ProgramFile RunningProgramFile()
{
    ProgramFile file;
    char name[kMaxPath] = {};
    // The last error tells of a cut name only when the call sets it: cleared before.
    SetLastError(0);
    const DWORD length = GetModuleFileNameA(nullptr, name, kMaxPath);
    const DWORD error = GetLastError();
    if (length == 0) {
        file.error = error;
        return file;
    }
    // Older Windows leaves a cut name without its terminator: the buffer's size bounds it.
    const char* begin = name;
    file.name.assign(begin, std::find(begin, begin + std::min(length, kMaxPath), '\0'));
    file.state = length >= kMaxPath || error == kErrorInsufficientBuffer ? ProgramFile::State::Cut : ProgramFile::State::Whole;
    return file;
}

// The hook and its context change together: a call never sees one without the other (a hook
// that takes itself away while another thread waits to call it leaves that thread nothing to call).
static std::mutex& FaultHookSlot()
{
    static std::mutex slot;
    return slot;
}

void SetFaultHook(FaultHook hook, void* context)
{
    const std::lock_guard<std::mutex> lock(FaultHookSlot());
    g_faultHook = hook;
    g_faultContext = context;
}

bool FaultInjected(FileOp op, const std::string& path)
{
    const FaultHook hook = g_faultHook.load();
    if (hook == nullptr) return false;
    const DWORD before = GetLastError();
    SetLastError(0);
    {
        // The job flushes files from several threads; a hook sees one operation at a time.
        static std::mutex hookCalls;
        const std::lock_guard<std::mutex> lock(hookCalls);
        FaultHook current = nullptr;
        void* context = nullptr;
        {
            const std::lock_guard<std::mutex> slot(FaultHookSlot());
            current = g_faultHook.load();
            context = g_faultContext.load();
        }
        if (current == nullptr || !current(op, path, context)) {
            SetLastError(before);
            return false;
        }
    }
    // An injected fault fails the call as an I/O error would, with a reason to tell, unless the
    // hook named the error itself.
    if (GetLastError() == 0) SetLastError(kErrorInjectedFault);
    return true;
}

std::size_t FileNameOffset(std::string_view path)
{
    std::size_t offset = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            ++i;
        } else if (IsPathSeparator(path[i])) {
            offset = i + 1;
        }
    }
    return offset;
}

namespace {

// Whether path begins with a drive ("C:"): only Windows has drives.
bool HasDrive(std::string_view path)
{
#ifdef _WIN32
    if (path.size() < 2 || path[1] != ':') return false;
    const char letter = static_cast<char>(path[0] | 0x20);
    return letter >= 'a' && letter <= 'z';
#else
    (void)path;
    return false;
#endif
}

// The bytes of path's root: its drive, if any, and then one separator, if any.
std::size_t RootLength(std::string_view path)
{
    std::size_t length = HasDrive(path) ? 2 : 0;
    if (length < path.size() && IsPathSeparator(path[length])) ++length;
    return length;
}

}  // namespace

std::string WithoutTrailingSeparators(std::string_view path)
{
    std::size_t end = 0;  // just past the last byte that is no separator
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            ++i;
            end = i + 1;
        } else if (!IsPathSeparator(path[i])) {
            end = i + 1;
        }
    }
    return std::string(path.substr(0, std::max(end, RootLength(path))));
}

std::string FolderOf(std::string_view path)
{
    const std::size_t nameAt = std::max<std::size_t>(FileNameOffset(path), HasDrive(path) ? 2 : 0);
    if (nameAt == 0) return ".";
    return WithoutTrailingSeparators(path.substr(0, nameAt));
}

// Beyond the system's codes on either platform (on Windows, the bit for an application's own).
const DWORD kErrorIsAFifo = 0x20000001;
const DWORD kErrorIsADevice = 0x20000002;
const DWORD kErrorFolderMoved = 0x20000003;

const char* OwnErrorText(DWORD code)
{
    if (code == kErrorIsAFifo) return "it is a FIFO (a named pipe), not a file";
    if (code == kErrorIsADevice) return "it is a device, not a file";
    if (code == kErrorFolderMoved) return "moved, or replaced by a link";
    return nullptr;
}

bool PathTooLong(const std::string& path)
{
    if (path.size() < kMaxPath) return false;
    SetLastError(kErrorPathTooLong);
    return true;
}

bool PathFits(const std::string& path)
{
    return !PathTooLong(path);
}

}  // namespace platform
