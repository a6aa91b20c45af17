#include "sys/fatal.h"
#include "sys/platform.h"

namespace recomp::sys {

// Ownership of a thread moves like a file handle's; the system calls that start and join it
// are in the POSIX and Windows files.
Thread::Thread(Thread&& other) noexcept : m_native(other.m_native) {
    other.m_native = nullptr;
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (joinable())
            fatal_error("a running thread was replaced without being joined");
        m_native = other.m_native;
        other.m_native = nullptr;
    }
    return *this;
}

Thread::~Thread() {
    if (joinable())
        fatal_error("a running thread was destroyed without being joined");
}

} // namespace recomp::sys
