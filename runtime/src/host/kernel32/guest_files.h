#pragma once

#include "cpu/context.h"
#include "host/kernel32/guest_paths.h"
#include "host/kernel32/kernel32_state.h"
#include "sys/host_files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace recomp {

// Win32 error values the file functions answer.
inline constexpr uint32_t error_file_not_found = 2;
inline constexpr uint32_t error_path_not_found = 3;
inline constexpr uint32_t error_access_denied = 5;
inline constexpr uint32_t error_invalid_handle = 6;
inline constexpr uint32_t error_not_enough_memory = 8;
inline constexpr uint32_t error_no_more_files = 18;
inline constexpr uint32_t error_gen_failure = 31;
inline constexpr uint32_t error_sharing_violation = 32;
inline constexpr uint32_t error_file_exists = 80;
inline constexpr uint32_t error_invalid_parameter = 87;
inline constexpr uint32_t error_disk_full = 112;
inline constexpr uint32_t error_insufficient_buffer = 122;
inline constexpr uint32_t error_negative_seek = 131;
inline constexpr uint32_t error_dir_not_empty = 145;
inline constexpr uint32_t error_already_exists = 183;

inline constexpr uint32_t invalid_handle_value = 0xFFFFFFFF;

// The one table from host failures to Win32 last-error values.
uint32_t win32_error(sys::FileError error);

// A guest path (UTF-8 text) as a host path in the game folder; none when it can't name a file.
std::optional<std::filesystem::path> map_guest_path(CpuContext& context,
                                                    std::string_view guest_path, PathUse use);

// Whether the guest path names the disc drive: D: while the release has a disc, or the DOS
// release's CD drive.
bool on_disc_drive(CpuContext& context, std::string_view guest_path);

// Whether a guest handle reads the host file at the path through the disc drive.
bool open_through_disc(CpuContext& context, const std::filesystem::path& path);

// Opens a guest file with Win32 desired access and creation disposition values and answers a new
// handle, or 0xFFFFFFFF with the last-error value set. OPEN_ALWAYS and CREATE_ALWAYS also set it
// on success, to 183 when the file was there and to 0 when they made it. A write or truncating
// open of a file that a guest handle reads through the disc drive fails with 32.
uint32_t open_guest_file(CpuContext& context, std::string_view guest_path, uint32_t desired_access,
                         uint32_t creation_disposition);

struct GuestTransfer {
    uint32_t count = 0;
    std::optional<sys::FileError> error;
};

// Reads up to count bytes of the file straight into guest memory at the destination; a range
// that runs past the top of the guest space stops there.
GuestTransfer read_guest_file_checked(CpuContext& context, uint32_t handle, uint32_t destination,
                                      uint32_t count);
uint32_t read_guest_file(CpuContext& context, uint32_t handle, uint32_t destination,
                         uint32_t count);

// Writes count bytes of guest memory from the source to the file.
GuestTransfer write_guest_file(CpuContext& context, GuestFile& file, uint32_t source,
                               uint32_t count);

uint64_t guest_file_len(GuestFile& file);
std::optional<sys::FileError> guest_file_set_len(GuestFile& file, uint64_t length);
std::optional<sys::FileError> guest_file_write_all(GuestFile& file, std::span<const uint8_t> bytes);
std::variant<uint64_t, sys::FileError> guest_file_seek(GuestFile& file, sys::SeekOrigin origin,
                                                       int64_t offset);

GuestFile* find_guest_file(CpuContext& context, uint32_t handle);

} // namespace recomp
