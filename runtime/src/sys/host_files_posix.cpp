/*
 * Carries out the guest's file and folder operations with POSIX calls and reports failures as
 * FileError. HostFile wraps one open descriptor and is made by HostFile::open, while the free
 * functions work on paths. Failures travel through errno, so each error helper has to run before
 * another system call can overwrite it. Whole-file work builds on smaller steps: copy_file drives
 * two HostFile objects, and replace_file_contents writes a temporary file that it renames into
 * place.
 */
#include "sys/host_files.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recomp::sys {

namespace {

// The one place where host error numbers become the guest's kinds of failure.
FileError error_from_errno(int number) {
    switch (number) {
    case ENOENT:
        return FileError::NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return FileError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return FileError::AccessDenied;
    case EEXIST:
        return FileError::Exists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FileError::DiskFull;
    case EISDIR:
        return FileError::IsFolder;
    case ENOTEMPTY:
        return FileError::NotEmpty;
    case EINVAL:
        return FileError::Invalid;
    default:
        return FileError::Other;
    }
}

FileError last_file_error() {
    return error_from_errno(errno);
}

// Device and inode together name a file, so two paths to the same file, hard links included, give
// equal identities.
FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A descriptor opened without write access refuses writes with EBADF or EINVAL; Win32 calls
// that a denied access.
FileError write_error(int fd) {
    // Saved first, because the fcntl below may overwrite errno.
    int number = errno;
    int flags = ::fcntl(fd, F_GETFL);
    // The flags hold more than the access mode, hence the mask. If fcntl itself fails, as on a
    // descriptor that isn't open, flags is -1 and the original number is mapped instead.
    if ((number == EBADF || number == EINVAL) && flags >= 0 && (flags & O_ACCMODE) == O_RDONLY)
        return FileError::AccessDenied;
    return error_from_errno(number);
}

// ENOENT stands for both a missing entry and a missing folder on the way; Win32 tells them apart.
FileError missing_or_error(const std::filesystem::path& path) {
    // Must still be the errno of the failed call, so callers come here straight after it.
    int number = errno;
    if (number != ENOENT)
        return error_from_errno(number);
    struct stat info {};
    auto parent = path.parent_path();
    // With "a/b.txt", a missing "a", or an "a" that is a file, gives PathNotFound, and an existing
    // folder "a" gives NotFound. A bare "b.txt" has an empty parent and goes straight to NotFound.
    if (!parent.empty() && (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return FileError::PathNotFound;
    return FileError::NotFound;
}

} // namespace

bool HostFile::is_open() const {
    return m_file.is_open();
}

std::variant<HostFile, FileError> HostFile::open(const std::filesystem::path& path, Access access,
                                                 Creation creation) {
    int flags = O_CLOEXEC | (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
    switch (creation) {
    case Creation::OpenExisting:
        break;
    case Creation::CreateNew:
        // O_EXCL makes the check and the creation one step: an existing entry fails with EEXIST,
        // which becomes Exists.
        flags |= O_CREAT | O_EXCL;
        break;
    case Creation::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case Creation::OpenAlways:
        flags |= O_CREAT;
        break;
    case Creation::TruncateExisting:
        flags |= O_TRUNC;
        break;
    }
    // Truncating through a read-only descriptor is undefined; refuse it as Win32 does.
    if ((flags & O_TRUNC) && access != Access::ReadWrite)
        return FileError::AccessDenied;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return missing_or_error(path);
    // Linux opens folders for reading; the guest can't have them as files.
    struct stat info {};
    // A folder opened for writing has already failed with EISDIR, so this catches folders opened
    // for reading, along with devices and pipes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileError::AccessDenied;
    }
    HostFile file;
    // From here the descriptor belongs to the OwnedHandle, which closes it when the HostFile goes
    // away.
    file.m_file = OwnedHandle(fd);
    return file;
}

// May return fewer bytes than the buffer holds, and 0 at the end of the file. A read interrupted
// by a signal before any byte arrived is started again.
std::variant<std::size_t, FileError> HostFile::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        ssize_t done = ::read(m_file.get(), buffer.data(), buffer.size());
        if (done >= 0)
            return static_cast<std::size_t>(done);
        if (errno != EINTR)
            return last_file_error();
    }
}

// May take only part of the bytes; the caller has to write the rest, as copy_file does.
std::variant<std::size_t, FileError> HostFile::write(std::span<const std::uint8_t> bytes) {
    for (;;) {
        ssize_t done = ::write(m_file.get(), bytes.data(), bytes.size());
        if (done >= 0)
            return static_cast<std::size_t>(done);
        if (errno != EINTR)
            return write_error(m_file.get());
    }
}

std::variant<std::uint64_t, FileError> HostFile::seek(SeekOrigin origin, std::int64_t offset) {
    int whence = origin == SeekOrigin::Start     ? SEEK_SET
                 : origin == SeekOrigin::Current ? SEEK_CUR
                                                 : SEEK_END;
    // Going before the start of the file fails with EINVAL and becomes Invalid. Going past the end
    // is allowed and doesn't change the length.
    off_t position = ::lseek(m_file.get(), static_cast<off_t>(offset), whence);
    if (position < 0)
        return last_file_error();
    return static_cast<std::uint64_t>(position);
}

std::optional<std::uint64_t> HostFile::length() const {
    struct stat info {};
    if (::fstat(m_file.get(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<FileError> HostFile::set_length(std::uint64_t length) {
    // off_t is signed, so a larger value would turn negative in the cast below.
    if (length > static_cast<std::uint64_t>(INT64_MAX))
        return FileError::Invalid;
    // ftruncate leaves the file position alone. Growing the file fills the new part with zeros.
    while (::ftruncate(m_file.get(), static_cast<off_t>(length)) != 0) {
        if (errno != EINTR)
            return write_error(m_file.get());
    }
    return std::nullopt;
}

std::optional<FileIdentity> HostFile::identity() const {
    struct stat info {};
    if (::fstat(m_file.get(), &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

// Entries come in the order the file system gives them, unsorted. A folder that can't be opened
// gives nullopt, which differs from the empty list of an empty folder.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // On success the listing takes over fd and closedir closes it; on failure fd is still ours to
    // close.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..")
            continue;
        FolderEntry row;
        // Keeps the exact bytes, so the entry can be found again even when its name isn't valid
        // UTF-8 and the text in name differs.
        row.raw_name = std::filesystem::path(std::string(raw));
        row.name = utf8_replacing_invalid(raw);
        struct stat info {};
        // Looks the name up relative to the open folder and describes a link itself, so a link to
        // a folder has is_link set and is_folder clear. An entry whose details can't be read is
        // still listed.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            row.details_read = true;
            row.is_folder = S_ISDIR(info.st_mode);
            row.is_link = S_ISLNK(info.st_mode);
            row.size = static_cast<std::uint64_t>(info.st_size);
        }
        entries.push_back(std::move(row));
    }
    ::closedir(listing);
    return entries;
}

std::variant<PathInfo, FileError> path_info(const std::filesystem::path& path) {
    struct stat info {};
    // Follows links, so the answer describes what a link points to.
    if (::stat(path.c_str(), &info) != 0)
        return missing_or_error(path);
    PathInfo result;
    result.is_folder = S_ISDIR(info.st_mode);
    result.size = result.is_folder ? 0 : static_cast<std::uint64_t>(info.st_size);
    return result;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

std::optional<FileError> delete_file(const std::filesystem::path& path) {
    struct stat info {};
    // Without this check unlink would report a folder as EISDIR, and so as IsFolder. lstat doesn't
    // follow links, so a link to a folder is still deleted as a link.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return FileError::AccessDenied;
    if (::unlink(path.c_str()) != 0)
        return missing_or_error(path);
    return std::nullopt;
}

std::optional<FileError> create_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) != 0)
        return missing_or_error(path);
    return std::nullopt;
}

std::optional<FileError> remove_folder(const std::filesystem::path& path) {
    if (::rmdir(path.c_str()) != 0) {
        // Linux answers EEXIST for some non-empty folders.
        if (errno == EEXIST)
            return FileError::NotEmpty;
        return last_file_error();
    }
    return std::nullopt;
}

std::optional<FileError> rename_no_replace(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    // The kernel checks for the target and renames in one step; an existing target gives EEXIST,
    // and so Exists.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS)
        return missing_or_error(from);
    // File systems without the no-replace flag: check first; the guest has one thread.
    struct stat info {};
    // lstat also finds a link whose target is missing, which rename would otherwise replace.
    if (::lstat(to.c_str(), &info) == 0)
        return FileError::Exists;
    if (::rename(from.c_str(), to.c_str()) != 0)
        return last_file_error();
    return std::nullopt;
}

std::optional<FileError> rename_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return missing_or_error(from);
    return std::nullopt;
}

std::optional<FileError> copy_file(const std::filesystem::path& from,
                                   const std::filesystem::path& to, bool fail_if_exists) {
    auto source = HostFile::open(from, Access::Read, Creation::OpenExisting);
    if (auto* error = std::get_if<FileError>(&source))
        return *error;
    // Opening the target would empty the source before a byte of it is read.
    auto source_identity = std::get<HostFile>(source).identity();
    // A target that doesn't exist has no identity and never equals the source's. The first test
    // keeps two failed lookups from counting as the same file.
    if (source_identity && source_identity == file_identity(to))
        return FileError::SameFile;
    // CreateAlways truncates, which HostFile::open refuses without ReadWrite.
    auto target = HostFile::open(to, Access::ReadWrite,
                                 fail_if_exists ? Creation::CreateNew : Creation::CreateAlways);
    if (auto* error = std::get_if<FileError>(&target))
        return *error;
    auto& in = std::get<HostFile>(source);
    auto& out = std::get<HostFile>(target);
    std::vector<std::uint8_t> buffer(1 << 16);
    // With full reads, 150000 bytes arrive as 65536, 65536 and 18928, and then a count of 0 ends
    // the copy.
    for (;;) {
        auto read = in.read(buffer);
        if (auto* error = std::get_if<FileError>(&read))
            return *error;
        std::size_t count = std::get<std::size_t>(read);
        if (count == 0)
            return std::nullopt;
        std::span<const std::uint8_t> rest(buffer.data(), count);
        // If 40000 of 65536 bytes are taken, the next round offers the remaining 25536.
        while (!rest.empty()) {
            auto written = out.write(rest);
            if (auto* error = std::get_if<FileError>(&written))
                return *error;
            std::size_t done = std::get<std::size_t>(written);
            // A write that takes nothing without an error would keep this loop going forever.
            if (done == 0)
                return FileError::DiskFull;
            rest = rest.subspan(done);
        }
    }
}

// Readers of the path see either the old contents or the complete new ones, since the name changes
// over only in the final rename.
std::optional<FileError> replace_file_contents(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes) {
    // "save.dat" is written as "save.dat.tmp" in the same folder, because rename can't cross file
    // systems.
    auto temporary = path;
    temporary += ".tmp";
    // Truncation clears what an earlier run may have left behind. A link under the temporary name
    // makes the open fail.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return last_file_error();
    // The error is worked out as the argument, before close and unlink can change errno.
    auto fail = [&](FileError error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    std::span<const std::uint8_t> rest = bytes;
    while (!rest.empty()) {
        ssize_t done = ::write(fd, rest.data(), rest.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return fail(last_file_error());
        if (done == 0)
            return fail(FileError::DiskFull);
        rest = rest.subspan(static_cast<std::size_t>(done));
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (::fsync(fd) != 0)
        return fail(last_file_error());
    // Doesn't go through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        FileError error = last_file_error();
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        FileError error = last_file_error();
        ::unlink(temporary.c_str());
        return error;
    }
    return std::nullopt;
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_replacing_invalid(path.native());
}

// POSIX names are plain bytes, so the text is taken over without conversion.
std::filesystem::path host_name_from_utf8(std::string_view name) {
    return std::filesystem::path(std::string(name));
}

} // namespace recomp::sys

namespace recomp::sys {

// Returns null on failure; otherwise the caller has to fclose the stream.
std::FILE* open_c_stream_for_reading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
}

} // namespace recomp::sys
