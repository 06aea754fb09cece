/*
 * Makes file modes count for the calling thread while one object lives. On Linux the constructor
 * sets SECBIT_NOROOT, then clears the override bits from the effective capabilities, and notes
 * each completed step in a flag; the destructor undoes just the flagged steps. Linux keeps both
 * settings per thread, so the object must be destroyed on the thread that made it.
 */
#include "tests/support/Permissions.h"

#ifdef _WIN32

namespace testfiles {

ScopedPermissionsHold::ScopedPermissionsHold() = default;
ScopedPermissionsHold::~ScopedPermissionsHold() = default;

}  // namespace testfiles

#else

#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace testfiles {

#ifdef __linux__

namespace {

// The two capabilities are numbers 1 and 2, so the mask is 6. Both lie below 32, which is why only
// data[0] of the two 32-bit halves is tested and changed.
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool GetCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ScopedPermissionsHold::ScopedPermissionsHold()
{
    __user_cap_data_struct data[2]{};
    if (!GetCapabilities(data)) return;
    if ((data[0].effective & kOverrides) == 0 && ::geteuid() != 0) {
        m_holds = true;  // an ordinary user: the modes hold already
        return;
    }
    // A program started as the superuser would get every capability back, unless told not to.
    m_secureBits = ::prctl(PR_GET_SECUREBITS);
    if (m_secureBits < 0 || ::prctl(PR_SET_SECUREBITS, m_secureBits | SECBIT_NOROOT) != 0) return;
    // Set before the next step can fail, so that an early return still has the destructor put the
    // securebits back.
    m_restoreSecureBits = true;
    m_effective = data[0].effective;
    // Only the effective set shrinks. The permitted set keeps both bits, and that is what lets the
    // destructor raise them again.
    data[0].effective &= ~kOverrides;
    if (!SetCapabilities(data)) return;
    m_restoreCapabilities = true;
    m_holds = true;
}

ScopedPermissionsHold::~ScopedPermissionsHold()
{
    if (m_restoreCapabilities) {
        __user_cap_data_struct data[2]{};
        if (GetCapabilities(data)) {
            data[0].effective = m_effective;
            SetCapabilities(data);
        }
    }
    if (m_restoreSecureBits) ::prctl(PR_SET_SECUREBITS, m_secureBits);
}

#else

// Elsewhere only an ordinary user is refused what a mode refuses.
ScopedPermissionsHold::ScopedPermissionsHold() : m_holds(::geteuid() != 0) {}
ScopedPermissionsHold::~ScopedPermissionsHold() = default;

#endif

}  // namespace testfiles

#endif
