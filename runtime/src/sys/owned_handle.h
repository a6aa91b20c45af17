#pragma once

namespace recomp::sys {

// An open file descriptor (a HANDLE on Windows) with one owner: moving it moves the ownership,
// destroying it closes it.
class OwnedHandle {
public:
#ifdef _WIN32
    using Native = void*;
    static constexpr Native none = nullptr;
#else
    using Native = int;
    static constexpr Native none = -1;
#endif

    OwnedHandle() = default;
    explicit OwnedHandle(Native native) : m_native(native) {}
    OwnedHandle(OwnedHandle&& other) noexcept : m_native(other.m_native) {
        other.m_native = none;
    }
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            close();
            m_native = other.m_native;
            other.m_native = none;
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        close();
    }

    Native get() const {
        return m_native;
    }
    bool is_open() const {
        return m_native != none;
    }

    // Closes it now. False when the system reports a failure, its errno (last error on Windows)
    // left for the caller; closing one that isn't open succeeds.
    bool close();

private:
    Native m_native{none};
};

} // namespace recomp::sys
