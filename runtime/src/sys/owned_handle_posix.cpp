/*
 * Closes the owned descriptor once and forgets it whatever the system answers.
 */
#include "sys/owned_handle.h"

#include <unistd.h>

namespace recomp::sys {

bool OwnedHandle::close() {
    if (!is_open())
        return true;
    int result = ::close(m_native);
    m_native = none;
    return result == 0;
}

} // namespace recomp::sys
