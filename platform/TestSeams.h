// What tests put in the place of the system, for their own scope: another program file,
// another lead-byte rule, a file operation that fails. Only tests (and the fuzz target)
// include this header; the platform layer's own files reach it through platform_internal.h.
#pragma once

#include "platform.h"

#include <string>

namespace platform {

// ---- Program file -----------------------------------------------------------------------
//
// GetModuleFileNameA(nullptr, ...) gives name while the object lives (cut as Windows cuts a
// name longer than the buffer), so that each test keeps its data files in a program folder of
// its own; or it fails with the error given.
struct ModuleFileNameFails {
    DWORD error;
};
class ScopedModuleFileName {
public:
    explicit ScopedModuleFileName(std::string name);
    explicit ScopedModuleFileName(ModuleFileNameFails fails);
    ~ScopedModuleFileName();
    ScopedModuleFileName(const ScopedModuleFileName&) = delete;
    ScopedModuleFileName& operator=(const ScopedModuleFileName&) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious;
    DWORD m_previousError;
};

// ---- Code page --------------------------------------------------------------------------
//
// IsDBCSLeadByte follows rule while the object lives (code page 932 natively, where no byte
// leads a double-byte character otherwise).
using LeadByteRule = bool (*)(unsigned char);
class ScopedLeadByteRule {
public:
    explicit ScopedLeadByteRule(LeadByteRule rule);
    ~ScopedLeadByteRule();
    ScopedLeadByteRule(const ScopedLeadByteRule&) = delete;
    ScopedLeadByteRule& operator=(const ScopedLeadByteRule&) = delete;

private:
    LeadByteRule m_previous;
};
bool IsCodePage932LeadByte(unsigned char c);

// ---- Fault injection ----------------------------------------------------------------------
//
// Any file operation can be made to fail: the hook sees the operation and the path (for Write,
// Read, Flush and Close the path the file was opened with; for FlushFolder the folder). Null
// means no faults. The failed call's last error is the one the hook set (SetLastError), or
// else an I/O error.
enum class FileOp { OpenRead, Create, Read, Write, Flush, Close, Delete, Move, FlushFolder };
using FaultHook = bool (*)(FileOp op, const std::string& path, void* context);
void SetFaultHook(FaultHook hook, void* context);
// Asked by the platform layer before each file operation.
bool FaultInjected(FileOp op, const std::string& path);

}  // namespace platform
