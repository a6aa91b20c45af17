#pragma once

#include "sys/owned_handle.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Host files and folders as the guest's file services need them: opened read-write with the
// creation rules of Win32, listed with their raw names, and replaced whole without a window in
// which a crash loses the old content.
namespace recomp::sys {

// Why a host operation failed, in the terms the guest's error values need.
enum class FileError {
    NotFound,
    PathNotFound,
    AccessDenied,
    Exists,
    DiskFull,
    IsFolder,
    NotEmpty,
    Invalid,
    // A copy whose source and target are one host file; copying would empty it.
    SameFile,
    Other,
};

// The CreateFile creation dispositions the host honours.
enum class Creation {
    OpenExisting,
    CreateNew,
    CreateAlways,
    OpenAlways,
    TruncateExisting,
};

enum class Access {
    Read,
    ReadWrite,
};

// What makes a host file itself whatever path names it: the device and inode, or on Windows the
// volume serial and file index. Two links or two spellings of one file share it.
struct FileIdentity {
    std::uint64_t volume{0};
    std::uint64_t index{0};

    bool operator==(const FileIdentity&) const = default;
};

enum class SeekOrigin {
    Start,
    Current,
    End,
};

// An open regular file; never a folder. Moving it moves the ownership; destroying it closes it.
class HostFile {
public:
    static std::variant<HostFile, FileError> open(const std::filesystem::path& path, Access access,
                                                  Creation creation);

    // Reads or writes at the file position, at most the span's size; 0 from read is the end.
    std::variant<std::size_t, FileError> read(std::span<std::uint8_t> buffer);
    std::variant<std::size_t, FileError> write(std::span<const std::uint8_t> bytes);
    // A position before the start fails with FileError::Invalid.
    std::variant<std::uint64_t, FileError> seek(SeekOrigin origin, std::int64_t offset);
    std::optional<std::uint64_t> length() const;
    std::optional<FileError> set_length(std::uint64_t length);
    std::optional<FileIdentity> identity() const;

    bool is_open() const;

private:
    OwnedHandle m_file;
};

struct FolderEntry {
    // The host's own name, to join paths with.
    std::filesystem::path raw_name;
    // The name as UTF-8 text, invalid sequences replaced by U+FFFD.
    std::string name;
    // Whether the entry's details could be read; when not, is_folder is false and size 0.
    bool details_read{false};
    bool is_folder{false};
    // A symbolic link, or on Windows any reparse point that stands for another name (a junction).
    bool is_link{false};
    std::uint64_t size{0};
};

// The entries of a folder without "." and "..", in the host's order; none when it can't be
// listed. Links are not followed for the details.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

struct PathInfo {
    bool is_folder{false};
    std::uint64_t size{0};
};

// What the host reports on a path, following links.
std::variant<PathInfo, FileError> path_info(const std::filesystem::path& path);
bool path_exists(const std::filesystem::path& path);
// The identity of the file a path names, following links; none when it can't be had.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

std::optional<FileError> delete_file(const std::filesystem::path& path);
std::optional<FileError> create_folder(const std::filesystem::path& path);
std::optional<FileError> remove_folder(const std::filesystem::path& path);
// Renames a file or folder; an existing destination is never replaced (FileError::Exists).
std::optional<FileError> rename_no_replace(const std::filesystem::path& from,
                                           const std::filesystem::path& to);
// Renames a file over the destination, replacing an existing file in one step: the destination
// names either its old or the renamed file throughout.
std::optional<FileError> rename_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to);
// Copies a regular file's content; with fail_if_exists an existing destination stays as it is.
// A destination that is the source itself is refused with FileError::SameFile, untouched.
std::optional<FileError> copy_file(const std::filesystem::path& from,
                                   const std::filesystem::path& to, bool fail_if_exists);

std::variant<std::vector<std::uint8_t>, FileError>
read_whole_file(const std::filesystem::path& path);

// Writes the bytes to a temporary file beside the target, flushes it to the disk and renames it
// over the target, so that the target always holds either its old or its new content.
std::optional<FileError> replace_file_contents(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes);

// A C stream reading the file in binary mode, for libraries that take one; nullptr when it can't be
// opened. Any host path works, also one that is not ASCII on Windows.
std::FILE* open_c_stream_for_reading(const std::filesystem::path& path);

// The parent folder of a path, when it has one other than itself.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// Appends one name to a folder path literally: the name is never taken as a root.
std::filesystem::path join_name(const std::filesystem::path& folder,
                                const std::filesystem::path& name);

// A host path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string utf8_replacing_invalid(std::string_view bytes);

// A UTF-8 name as a host name (bytes on POSIX, UTF-16 on Windows).
std::filesystem::path host_name_from_utf8(std::string_view name);

} // namespace recomp::sys
