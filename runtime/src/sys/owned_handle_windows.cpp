/*
 * Closes the owned Windows handle once and forgets it even on failure.
 */
#include "sys/owned_handle.h"

#include <windows.h>

namespace recomp::sys {

bool OwnedHandle::close() {
    if (!is_open())
        return true;
    BOOL ok = CloseHandle(m_native);
    m_native = none;
    return ok != 0;
}

} // namespace recomp::sys
