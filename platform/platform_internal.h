// Shared between the platform layer's own files; not part of its interface.
#pragma once

#include "platform.h"
#include "TestSeams.h"  // the layer asks the fault-injection seam before each file operation

#include <string>


namespace platform {

// The system's own lead-byte test (the ANSI code page on Windows; none on POSIX).
bool SystemIsDBCSLeadByte(unsigned char c);

// The system's own name of the running program.
DWORD SystemGetModuleFileNameA(void* module, char* buffer, DWORD size);
// Copies name into buffer as GetModuleFileNameA does, cut when it does not fit.
DWORD CopyModuleFileName(const std::string& name, char* buffer, DWORD size);

// The ANSI calls refuse a path that does not fit a 260-byte buffer with its terminator; the
// last error then says so.
bool PathTooLong(const std::string& path);

// The codes this layer sets itself: a path the ANSI calls refuse for its length, and a fault
// that a test injected (an I/O error).
extern const DWORD kErrorPathTooLong;
extern const DWORD kErrorInjectedFault;
// A name that opens no file but a FIFO (named pipe), or a device: the system's own reason for
// refusing one ("Invalid argument") says nothing of what it is.
extern const DWORD kErrorIsAFifo;
extern const DWORD kErrorIsADevice;
// The text of a code this layer sets itself, null for the system's own.
const char* OwnErrorText(DWORD code);

// The step of PutInPlace over a held file, and the looks at the held file before and after it.
// Done when it is in place and the held file as it was read, for the caller to go on to the new
// name. POSIX: names in the folder open as dir (folder: how the job names it); Windows: the
// temporary file in original's place, both paths; nameNow, when the caller has just looked:
// what original's name led to then (as itself, a link listed as one followed), not asked again.
#ifdef _WIN32
PutInPlaceResult ReplaceHeld(const std::string& temporary, const std::string& original, FileHold& hold,
                             const EntryIdentity& read, const EntryIdentity* nameNow);
// PutInPlace by path, its step over the held file (nameNow as for ReplaceHeld).
PutInPlaceResult PutInPlaceHeld(const std::string& temporary, const std::string& path, const std::string& renamedPath,
                                FileHold& original, const EntryIdentity& read, const EntryIdentity* nameNow);
#else
PutInPlaceResult ReplaceHeld(int dir, const std::string& folder, const std::string& temporaryName, const std::string& name,
                             FileHold& hold, const EntryIdentity& read);
#endif

#ifdef _WIN32
// The identity of the file or folder an open handle stands for (its volume asked of it).
EntryIdentity HandleIdentity(void* handle);
// The same, on the volume of that serial number (known already).
EntryIdentity HandleIdentity(void* handle, unsigned long long volume);
// The serial number of the volume of an open handle, asked of it.
bool HandleVolume(void* handle, unsigned long long* serial);
// The entry at path opened to be looked at (INVALID_HANDLE_VALUE when it cannot be).
void* OpenEntryToLook(const std::string& path, bool followLink);
// text of the ANSI code page in UTF-16; false for empty text or text it cannot convert.
bool WideOfAnsi(const std::string& text, std::wstring* wide);
#endif

}  // namespace platform
