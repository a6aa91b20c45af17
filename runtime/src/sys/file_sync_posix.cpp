/*
 * Opens a file or folder by path just long enough to fsync it, through one helper that both public
 * calls share with their own open flags.
 */
#include "sys/file_sync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace recomp::sys {

namespace {

std::optional<std::string> sync_opened(const std::filesystem::path& path, int flags, bool folder) {
    int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::strerror(errno);
    int result = ::fsync(fd);
    // Saved at once, because close may change errno.
    int error = errno;
    ::close(fd);
    // Some file systems refuse fsync on a folder; they order their entries without it.
    if (result != 0 && !(folder && (error == EINVAL || error == ENOTSUP)))
        return std::strerror(error);
    return std::nullopt;
}

} // namespace

std::optional<std::string> sync_file(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path names a FIFO.
    return sync_opened(path, O_NONBLOCK, false);
}

std::optional<std::string> sync_folder(const std::filesystem::path& folder) {
    return sync_opened(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY, true);
}

} // namespace recomp::sys
