/*
 * Gives the guest file access on top of the host's file system. open_guest_file maps a guest path,
 * opens the host file and stores it in the host's handle table; reads then look the handle up,
 * while the write, length and seek helpers take a GuestFile such as find_guest_file returns. A
 * failed open is reported through last_error, whereas checked transfers return the count moved and
 * any error. Files opened for reading from the disc drive are marked, so that a later open that
 * would change the same file can be refused.
 */
#include "host/kernel32/guest_files.h"

#include "cpu/memory.h"
#include "host/dos/dos.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "sys/guest_memory.h"

#include <algorithm>

#include <fmt/format.h>

namespace recomp {

uint32_t win32_error(sys::FileError error) {
    switch (error) {
    case sys::FileError::NotFound:
        return error_file_not_found;
    case sys::FileError::PathNotFound:
        return error_path_not_found;
    case sys::FileError::AccessDenied:
    case sys::FileError::IsFolder:
        return error_access_denied;
    case sys::FileError::Exists:
        return error_file_exists;
    case sys::FileError::DiskFull:
        return error_disk_full;
    case sys::FileError::NotEmpty:
        return error_dir_not_empty;
    case sys::FileError::Invalid:
        return error_invalid_parameter;
    case sys::FileError::SameFile:
        return error_sharing_violation;
    case sys::FileError::Other:
        break;
    }
    return error_gen_failure;
}

std::optional<std::filesystem::path> map_guest_path(CpuContext& context,
                                                    std::string_view guest_path, PathUse use) {
    const HostState& host = *context.host;
    // DOS paths are resolved to a drive and a path first, and the drive decides whether the path
    // counts as on the CD.
    if (host.dos.dos_paths) {
        auto dos_path = dos_path_to_host(host.dos, guest_path);
        bool on_cd_drive = host.dos.cd_drive_present && dos_path.drive == host.dos.cd_drive;
        return map_dos_guest_path(host.game_folder, host.dos.cd_folder, dos_path.path, on_cd_drive,
                                  use);
    }
    GuestPathSetting setting;
    setting.game_folder = context.host->game_folder;
    // A non-empty volume label is what marks a disc as present; on_disc_drive applies the same
    // test.
    setting.disc_present = !context.host->cd_volume_label.empty();
    setting.windows_rules = host_is_windows();
    return map_windows_guest_path(setting, guest_path, use);
}

bool on_disc_drive(CpuContext& context, std::string_view guest_path) {
    const HostState& host = *context.host;
    if (host.dos.dos_paths)
        return host.dos.cd_drive_present &&
               dos_path_to_host(host.dos, guest_path).drive == host.dos.cd_drive;
    // With Windows paths the disc is drive D, so "d:" at the start counts, while a path without a
    // drive letter doesn't.
    return !host.cd_volume_label.empty() && guest_path.size() >= 2 && guest_path[1] == ':' &&
           (guest_path[0] == 'd' || guest_path[0] == 'D');
}

bool open_through_disc(CpuContext& context, const std::filesystem::path& path) {
    // Identity is compared instead of the path, so another spelling of the same file is still
    // recognised. A path that yields no identity can't match.
    auto identity = sys::file_identity(path);
    if (!identity)
        return false;
    for (const auto& [handle, open] : context.host->handles) {
        if (open.through_disc && open.file.identity() == identity)
            return true;
    }
    return false;
}

uint32_t open_guest_file(CpuContext& context, std::string_view guest_path, uint32_t desired_access,
                         uint32_t creation_disposition) {
    constexpr uint32_t generic_write = 0x40000000;
    bool write = (desired_access & generic_write) != 0;
    sys::Creation creation = sys::Creation::OpenExisting;
    // Dispositions 1, 2 and 4 set write themselves, whatever access the guest asked for; 5 leaves
    // it to desired_access, and 3 or an unknown value opens an existing file.
    switch (creation_disposition) {
    case 1:
        creation = sys::Creation::CreateNew;
        write = true;
        break;
    case 2:
        creation = sys::Creation::CreateAlways;
        write = true;
        break;
    case 4:
        creation = sys::Creation::OpenAlways;
        write = true;
        break;
    case 5:
        creation = sys::Creation::TruncateExisting;
        break;
    default:
        break;
    }
    bool reads_only = !write && creation == sys::Creation::OpenExisting;
    auto path = map_guest_path(context, guest_path, reads_only ? PathUse::Read : PathUse::Modify);
    if (context.trace) {
        print_line(fmt::format("  opening {} as {} {}", guest_path,
                               path ? sys::path_text(*path) : std::string("nothing"),
                               path && sys::path_exists(*path)));
    }
    if (!path) {
        context.host->last_error = error_file_not_found;
        return invalid_handle_value;
    }
    // A copy by hand from the disc onto the file it reads would empty it before it is read.
    if (!reads_only && creation != sys::Creation::CreateNew && open_through_disc(context, *path)) {
        context.host->last_error = error_sharing_violation;
        return invalid_handle_value;
    }
    bool reports_existence =
        creation == sys::Creation::OpenAlways || creation == sys::Creation::CreateAlways;
    // Checked before the open, which may create the file and so hide that it was new.
    bool existed = reports_existence && sys::path_exists(*path);
    auto opened =
        sys::HostFile::open(*path, write ? sys::Access::ReadWrite : sys::Access::Read, creation);
    if (auto* error = std::get_if<sys::FileError>(&opened)) {
        context.host->last_error = win32_error(*error);
        return invalid_handle_value;
    }
    // On success last_error is set for these two dispositions alone: error_already_exists tells
    // the guest that the file was there before. Other successful opens don't set it here.
    if (reports_existence)
        context.host->last_error = existed ? error_already_exists : 0;
    uint32_t handle = take_handle(*context.host);
    // The mark follows the guest's path, not the host's, and goes only to opens that just read;
    // open_through_disc looks for it on later opens.
    bool through_disc = reads_only && on_disc_drive(context, guest_path);
    context.host->handles.emplace(
        handle, GuestFile{*path, std::move(std::get<sys::HostFile>(opened)), through_disc});
    return handle;
}

GuestFile* find_guest_file(CpuContext& context, uint32_t handle) {
    auto found = context.host->handles.find(handle);
    return found == context.host->handles.end() ? nullptr : &found->second;
}

GuestTransfer read_guest_file_checked(CpuContext& context, uint32_t handle, uint32_t destination,
                                      uint32_t count) {
    // The host's read fails on guest memory that was never committed instead of faulting it in,
    // so the whole destination is committed first. It stops at the top of the guest space.
    uint64_t end = std::min<uint64_t>(uint64_t{destination} + count, 0x100000000ull);
    // Committing comes before the handle check, so even an unknown handle gets its range
    // committed. With destination 0xFFFFFFF0 and count 0x20, end stops at 0x100000000 and 16 bytes
    // remain.
    sys::commit_guest_range(destination, end - destination);
    GuestTransfer transfer;
    GuestFile* file = find_guest_file(context, handle);
    if (!file || count == 0)
        return transfer;
    uint64_t limit = end - destination;
    // A host read may return less than asked, so the loop goes on until the range is full, a read
    // of 0 marks the end of the file or an error occurs; bytes read before an error stay counted.
    while (transfer.count < limit) {
        std::span<uint8_t> into(context.memory + destination + transfer.count,
                                static_cast<std::size_t>(limit - transfer.count));
        auto read = file->file.read(into);
        if (auto* error = std::get_if<sys::FileError>(&read)) {
            transfer.error = *error;
            break;
        }
        std::size_t done = std::get<std::size_t>(read);
        if (done == 0)
            break;
        transfer.count += static_cast<uint32_t>(done);
    }
    return transfer;
}

uint32_t read_guest_file(CpuContext& context, uint32_t handle, uint32_t destination,
                         uint32_t count) {
    return read_guest_file_checked(context, handle, destination, count).count;
}

GuestTransfer write_guest_file(CpuContext& context, GuestFile& file, uint32_t source,
                               uint32_t count) {
    // In pieces, so that a huge count never needs a host buffer of its size; the range helper
    // wraps at 2^32 and never reaches past the guest space.
    GuestTransfer transfer;
    std::vector<uint8_t> chunk;
    while (transfer.count < count) {
        // At most 64 KiB at a time: 150000 bytes go out as 65536, 65536 and 18928.
        uint32_t piece = std::min<uint32_t>(count - transfer.count, 1u << 16);
        chunk.resize(piece);
        copy_from_guest(context, source + transfer.count, chunk);
        std::span<const uint8_t> rest(chunk);
        // A write may take only part of the piece, so the count grows by what was written and
        // stays correct when a later write fails.
        while (!rest.empty()) {
            auto written = file.file.write(rest);
            if (auto* error = std::get_if<sys::FileError>(&written)) {
                transfer.error = *error;
                return transfer;
            }
            std::size_t done = std::get<std::size_t>(written);
            // No progress without an error would loop forever, so it is reported as a full disk.
            if (done == 0) {
                transfer.error = sys::FileError::DiskFull;
                return transfer;
            }
            transfer.count += static_cast<uint32_t>(done);
            rest = rest.subspan(done);
        }
    }
    return transfer;
}

uint64_t guest_file_len(GuestFile& file) {
    // A length that can't be read comes back as 0, the same as an empty file.
    return file.file.length().value_or(0);
}

std::optional<sys::FileError> guest_file_set_len(GuestFile& file, uint64_t length) {
    return file.file.set_length(length);
}

std::optional<sys::FileError> guest_file_write_all(GuestFile& file,
                                                   std::span<const uint8_t> bytes) {
    // Takes host bytes rather than guest memory and returns only the error, so after a failure the
    // caller isn't told how much was written.
    while (!bytes.empty()) {
        auto written = file.file.write(bytes);
        if (auto* error = std::get_if<sys::FileError>(&written))
            return *error;
        std::size_t done = std::get<std::size_t>(written);
        if (done == 0)
            return sys::FileError::DiskFull;
        bytes = bytes.subspan(done);
    }
    return std::nullopt;
}

std::variant<uint64_t, sys::FileError> guest_file_seek(GuestFile& file, sys::SeekOrigin origin,
                                                       int64_t offset) {
    return file.file.seek(origin, offset);
}

} // namespace recomp
