// File permissions that hold for a test even when it runs as the superuser, who otherwise
// reads every file and lists every folder whatever their mode.
#pragma once

namespace testfiles {

// For its scope, this process and the programs it starts are refused what a file's mode
// refuses: the capabilities that override file permissions are dropped from the effective
// set, and programs started meanwhile get none (SECBIT_NOROOT). Both are restored at the end.
// For any other user nothing needs to change. On Windows it never holds: a file's mode is no
// Windows notion, and under Wine the files are the superuser's on the Unix side.
class ScopedPermissionsHold {
public:
    ScopedPermissionsHold();
    ~ScopedPermissionsHold();
    ScopedPermissionsHold(const ScopedPermissionsHold&) = delete;
    ScopedPermissionsHold& operator=(const ScopedPermissionsHold&) = delete;

    // False when the superuser's overrides could not be given up: the test cannot deny a read.
    bool Holds() const { return m_holds; }

private:
    bool m_holds = false;
    bool m_restoreCapabilities = false;
    bool m_restoreSecureBits = false;
    unsigned m_effective = 0;
    int m_secureBits = 0;
};

}  // namespace testfiles
