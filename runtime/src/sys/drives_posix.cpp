/*
 * Implements the file and CD drive calls on POSIX descriptors. Opened files keep their descriptor
 * in an OwnedHandle, while the probe and copy functions close their own on every path. Failures
 * travel as the system's error text, so errno is read before another call can change it. Reads and
 * writes loop, because the system may transfer less than asked or be interrupted by a signal. To
 * find the CD device behind a folder, the mount table's text goes to mount_source_at and its
 * answer through is_cd_device_path.
 */
#include "sys/drives.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace recomp::sys {

namespace {

// Linux gives this major number to the CD drives it names /dev/sr0 and on.
constexpr unsigned scsi_cdrom_major = 11;

std::string errno_text(int error) {
    return std::strerror(error);
}

// Matches exactly six characters, such as //./D: with either kind of slash but not a mix; anything
// after the colon makes it fail.
bool is_drive_letter_device(std::string_view path) {
    if (path.size() != 6)
        return false;
    bool backslashes = path.substr(0, 4) == "\\\\.\\";
    bool slashes = path.substr(0, 4) == "//./";
    char letter = path[4];
    bool is_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    return (backslashes || slashes) && is_letter && path[5] == ':';
}

bool is_cd_block_device(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a CD device node counts as the device.
    if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
        return false;
    return major(info.st_rdev) == scsi_cdrom_major;
}

} // namespace

std::variant<ReadOnlyFile, std::string> ReadOnlyFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno_text(errno);
    struct stat info {};
    // Opening a folder for reading succeeds on POSIX and only a later read would fail, so it is
    // turned away here. If fstat itself fails, the file is still accepted.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return errno_text(EISDIR);
    }
    ReadOnlyFile file;
    file.m_file = OwnedHandle(fd);
    return file;
}

std::variant<ReadOnlyFile, std::string>
ReadOnlyFile::open_regular(const std::filesystem::path& path) {
    static constexpr const char* not_regular = "it isn't a regular file";
    // Opening a device can act on it, and opening a pipe waits for a writer: look first.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno_text(errno);
    if (!S_ISREG(info.st_mode))
        return std::string(not_regular);
    // These flags cover a swap between the look and the open: O_NONBLOCK keeps a pipe from waiting
    // for a writer, and O_NOCTTY keeps a terminal from becoming the controlling one. O_NONBLOCK is
    // cleared once the file has proved regular.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno_text(errno);
    // The name may have been given to something else since it was looked at.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::string(not_regular);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ReadOnlyFile file;
    file.m_file = OwnedHandle(fd);
    return file;
}

std::variant<std::size_t, std::string> ReadOnlyFile::read_at(std::uint64_t offset,
                                                             std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // pread takes a signed offset, so a larger value would turn negative.
        if (offset + done > static_cast<std::uint64_t>(INT64_MAX))
            return errno_text(EINVAL);
        // pread leaves the descriptor's own position alone, so it doesn't matter that file_size
        // moves that to the end.
        ssize_t got = ::pread(m_file.get(), buffer.data() + done, buffer.size() - done,
                              static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno_text(errno);
        }
        // Zero bytes mean the end of the file, and the caller gets the shorter count.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool ReadOnlyFile::is_open() const {
    return m_file.is_open();
}

std::optional<std::uint64_t> file_size(const ReadOnlyFile& file) {
    // lseek also measures block devices, whose stat size is 0.
    off_t end = ::lseek(file.m_file.get(), 0, SEEK_END);
    if (end < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

std::variant<NewFile, std::string> NewFile::create(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link. The mode applies
    // only to a newly created file and is reduced by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno_text(errno);
    NewFile file;
    file.m_file = OwnedHandle(fd);
    return file;
}

std::optional<std::string> NewFile::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(m_file.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno_text(errno);
        }
        // A short write isn't an error; the next round continues after the bytes already taken.
        done += static_cast<std::size_t>(put);
    }
    return std::nullopt;
}

std::optional<std::string> NewFile::close() {
    // The error text is taken from errno, so OwnedHandle's close must leave the failed call's code
    // there.
    if (!m_file.close())
        return errno_text(errno);
    return std::nullopt;
}

// Decides from the text where it can and asks the file system only for other names under /dev/.
bool is_cd_device_path(std::string_view path) {
    if (is_drive_letter_device(path))
        return true;
    constexpr std::string_view prefix = "/dev/sr";
    // At least one character must follow the prefix, so "/dev/sr" alone doesn't pass as a number.
    // "/dev/sr0" is accepted whether or not the node exists.
    if (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix) {
        bool digits = true;
        for (char c : path.substr(prefix.size()))
            digits = digits && c >= '0' && c <= '9';
        if (digits)
            return true;
    }
    if (path.substr(0, 5) != "/dev/")
        return false;
    return is_cd_block_device(std::string(path));
}

std::optional<std::string> cd_root_device(const std::filesystem::path& folder,
                                          std::optional<char>) {
    std::error_code error;
    // The mount table lists resolved paths and the comparison is exact, so links and dots in the
    // folder's path must be resolved first. A folder that doesn't exist gives no device.
    auto canonical = std::filesystem::canonical(folder, error);
    if (error)
        return std::nullopt;
    std::ifstream stream("/proc/self/mountinfo");
    if (!stream)
        return std::nullopt;
    std::stringstream text;
    text << stream.rdbuf();
    auto source = mount_source_at(text.str(), canonical.string());
    // A mount source in drive letter form names no device node here, though is_cd_device_path
    // accepts that spelling.
    if (!source || !is_cd_device_path(*source) || is_drive_letter_device(*source))
        return std::nullopt;
    return source;
}

bool create_probe_file(const std::filesystem::path& path) {
    // O_EXCL below refuses any existing name, so a leftover from an earlier run must go first.
    remove_file_no_follow(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void remove_file_no_follow(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

std::optional<std::string> copy_file_contents(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno_text(errno);
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        // Saved because the close may overwrite errno.
        int error = errno;
        ::close(in);
        return errno_text(error);
    }
    // A new target gets the source's permission bits, less the umask; the mask leaves out the
    // set-user-ID, set-group-ID and sticky bits.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                     info.st_mode & 0777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return errno_text(error);
    }
    std::optional<std::string> failure;
    bool fall_back = false;
#ifdef __linux__
    // copy_file_range lets the file system share or copy extents in the kernel; sendfile and
    // plain reads serve where it is refused (across file systems on older kernels).
    while (true) {
        // With null offsets the call uses and advances both descriptors' positions, which lets a
        // later fallback see how far it got. Each call asks for up to 1 GiB, and zero means the
        // source is at its end.
        ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            break;
        if (errno == EINTR)
            continue;
        // These errors mean that the call isn't possible for this pair of files or this kernel,
        // not that the copy failed.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            fall_back = true;
            break;
        }
        failure = errno_text(errno);
        break;
    }
#else
    fall_back = true;
#endif
    if (fall_back && !failure) {
        // Resumes where the kernel copy stopped: if 3 MiB were copied before it was refused, both
        // files continue at 3 MiB. If nothing was copied, the position is 0.
        off_t at = ::lseek(out, 0, SEEK_CUR);
        if (at < 0 || ::lseek(in, at, SEEK_SET) < 0) {
            failure = errno_text(errno);
        } else {
            std::vector<char> buffer(1 << 20);
            while (true) {
                ssize_t got = ::read(in, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0) {
                    failure = errno_text(errno);
                    break;
                }
                if (got == 0)
                    break;
                ssize_t written = 0;
                while (written < got) {
                    ssize_t put = ::write(out, buffer.data() + written, got - written);
                    if (put < 0 && errno == EINTR)
                        continue;
                    if (put < 0) {
                        failure = errno_text(errno);
                        break;
                    }
                    written += put;
                }
                // The break after a failed write leaves only the inner loop, so this one ends the
                // copy.
                if (failure)
                    break;
            }
        }
    }
    ::close(in);
    // Some file systems report a failed write only on closing. An earlier failure is kept, as it
    // is closer to the cause.
    if (::close(out) != 0 && !failure)
        failure = errno_text(errno);
    return failure;
}

} // namespace recomp::sys
