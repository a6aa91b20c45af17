#pragma once

#include "sys/owned_handle.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Files, drives and folders as the disc reader and the install jobs need them.
namespace recomp::sys {

// A file or a raw drive device opened for reading at explicit offsets.
class ReadOnlyFile {
public:
    // The open file, or the operating system's error text.
    static std::variant<ReadOnlyFile, std::string> open(const std::filesystem::path& path);

    // A regular file only, opened without waiting: a pipe, a device or a folder in its place is
    // refused before anything could block on it.
    static std::variant<ReadOnlyFile, std::string> open_regular(const std::filesystem::path& path);

    // Reads up to buffer.size() bytes at offset; fewer only at the end of the file. The
    // operating system's error text on failure.
    std::variant<std::size_t, std::string> read_at(std::uint64_t offset,
                                                   std::span<std::uint8_t> buffer) const;

    bool is_open() const;

private:
    friend std::optional<std::uint64_t> file_size(const ReadOnlyFile& file);

    OwnedHandle m_file;
#ifdef _WIN32
    // Raw volumes take reads in whole, aligned sectors only.
    bool m_whole_sectors{false};
#endif
};

// A file created for writing, replacing a file of that name; a link in its place is not
// followed.
class NewFile {
public:
    static std::variant<NewFile, std::string> create(const std::filesystem::path& path);

    // Writes every byte; the operating system's error text on failure.
    std::optional<std::string> write(std::span<const std::uint8_t> bytes);

    // Closes the file, reporting a failure that only shows on closing.
    std::optional<std::string> close();

private:
    OwnedHandle m_file;
};

// The size of an open file or device, when the system tells it.
std::optional<std::uint64_t> file_size(const ReadOnlyFile& file);

// Whether the text names a raw CD device of this system: \\.\X: and //./X: everywhere, and
// on Linux a CD device node such as /dev/sr0.
bool is_cd_device_path(std::string_view path);

// The raw device of the CD drive whose root the folder is, when it is one. On Windows the
// drive letter decides (GetDriveTypeW); elsewhere the folder must be a mount point whose
// source is a CD device (/proc/self/mountinfo).
std::optional<std::string> cd_root_device(const std::filesystem::path& folder,
                                          std::optional<char> drive_letter);

// The source of the mount whose mount point is exactly mount_point, from the text of a
// mountinfo file; the last such mount wins, as it hides the earlier ones.
std::optional<std::string> mount_source_at(std::string_view mountinfo,
                                           std::string_view mount_point);

// Creates the file new and exclusively, without following a link in its place, then closes
// it. A stale file of that name is first removed without following links. True when the
// file could be created; the caller removes it.
bool create_probe_file(const std::filesystem::path& path);

// Removes a file, or the link itself when it is a link. Failures are ignored.
void remove_file_no_follow(const std::filesystem::path& path);

// Copies a regular file's contents with the system's own copy call, replacing the target.
// The operating system's error text on failure.
std::optional<std::string> copy_file_contents(const std::filesystem::path& from,
                                              const std::filesystem::path& to);

} // namespace recomp::sys
