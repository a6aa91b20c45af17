// kernel32's file, folder, search and drive functions over the guest path mapping: the game sees
// C:\GAME on a FAT drive C: and its disc as a CDFS drive D:.
#include "host/kernel32/kernel32.h"

#include "cpu/memory.h"
#include "host/kernel32/guest_files.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

namespace recomp::kernel32 {

namespace {

constexpr std::string_view current_folder = "C:\\GAME";
constexpr uint32_t attribute_directory = 16;
constexpr uint32_t attribute_archive = 32;

HostState& host(CpuContext& context) {
    return *context.host;
}

// Stores the error where get_last_error reads it, then gives back the caller's failure answer. The
// default 0 suits functions that answer true or false; those that answer a handle, position or
// attributes pass invalid_handle_value instead.
uint32_t fail(CpuContext& context, uint32_t error, uint32_t answer = 0) {
    host(context).last_error = error;
    return answer;
}

// Answers 1, or 0 with the last-error value of the host failure.
uint32_t report(CpuContext& context, const std::optional<sys::FileError>& error) {
    if (!error)
        return 1;
    return fail(context, win32_error(*error));
}

// Empty when the guest path has no host counterpart, so callers must test the result before using
// it. They pass PathUse::Read to look at a file and PathUse::Modify to create, change or remove
// one.
std::optional<std::filesystem::path> mapped(CpuContext& context, uint32_t path_address,
                                            PathUse use) {
    return map_guest_path(context, read_guest_string(context, path_address), use);
}

// Fills the guest's WIN32_FIND_DATAA: attributes at offset 0, the low half of the size at 32 and
// cFileName at 44. Both find_first_file_a and find_next_file_a hand out their rows through here.
void write_found_file(CpuContext& context, uint32_t data, const FoundFile& row) {
    // Clearing all 320 bytes first makes the times, the high half of the size and the short name
    // read as zero. It also supplies the NUL after the name, since the copy below writes only the
    // name's own bytes.
    fill_guest(context, data, 0, 320);
    write_u32(context, data, row.is_folder ? attribute_directory : attribute_archive);
    write_u32(context, data + 32, static_cast<uint32_t>(row.size));
    // cFileName holds 260 bytes with its NUL; a longer host name is cut rather than spill into
    // the rest of the guest's structure.
    std::string name = latin1_bytes_of(row.name);
    if (name.size() > 259)
        name.resize(259);
    copy_to_guest(context, data + 44,
                  std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

// Shared by set_file_pointer and llseek. Method 0 counts from the start and 1 from the current
// position; every other value counts from the end. The distance is signed, so -16 with method 2
// asks for 16 bytes before the end.
uint32_t seek(CpuContext& context, uint32_t handle, int32_t distance, uint32_t method) {
    GuestFile* file = find_guest_file(context, handle);
    if (!file)
        return fail(context, error_invalid_handle, invalid_handle_value);
    auto origin = method == 0   ? sys::SeekOrigin::Start
                  : method == 1 ? sys::SeekOrigin::Current
                                : sys::SeekOrigin::End;
    auto position = guest_file_seek(*file, origin, distance);
    if (auto* error = std::get_if<sys::FileError>(&position)) {
        // Only a seek turns Invalid into error_negative_seek, so the special case stays here and
        // the other failures keep the common win32_error translation.
        uint32_t code =
            *error == sys::FileError::Invalid ? error_negative_seek : win32_error(*error);
        return fail(context, code, invalid_handle_value);
    }
    // The guest gets the low 32 bits of the position: 0x100000010 would come back as 0x10.
    return static_cast<uint32_t>(std::get<uint64_t>(position));
}

} // namespace

std::string latin1_bytes_of(std::string_view text) {
    // UTF-8 text to one byte per character, the low byte of its code, as write_guest_string does.
    std::string bytes;
    for (std::size_t at = 0; at < text.size();) {
        auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells how many bytes the character takes. A stray continuation byte, 0x80
        // to 0xBF, falls through to length 1 and is passed on as it stands, so the loop moves
        // forward on bad input too.
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 1;
        // A sequence cut off by the end of the text is taken as a single byte; otherwise the inner
        // loop would read past the end.
        if (at + length > text.size())
            length = 1;
        // The shift leaves just the payload bits of the lead byte. For C3 A9 the length is 2 and
        // the mask 0x1F, giving 3; the next byte adds 0x29, so the code is 3 * 64 + 0x29 = 0xE9.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i)
            code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        // Codes above 0xFF lose their high bits: U+20AC becomes the byte 0xAC. The result thus has
        // exactly one byte per decoded character, which ensure_process_strings relies on to size
        // its buffers.
        bytes += static_cast<char>(code & 0xFF);
        at += length;
    }
    return bytes;
}

// Share mode, security attributes, flags and template file are ignored. The wide version differs
// only in how it reads the path; both leave the handle and the last error to open_guest_file.
uint32_t create_file_a(CpuContext& context, uint32_t path, uint32_t desired_access, uint32_t,
                       uint32_t, uint32_t creation_disposition, uint32_t, uint32_t) {
    return open_guest_file(context, read_guest_string(context, path), desired_access,
                           creation_disposition);
}

uint32_t create_file_w(CpuContext& context, uint32_t path, uint32_t desired_access, uint32_t,
                       uint32_t, uint32_t creation_disposition, uint32_t, uint32_t) {
    return open_guest_file(context, read_guest_wide_string(context, path), desired_access,
                           creation_disposition);
}

uint32_t open_file(CpuContext& context, uint32_t path, uint32_t, uint32_t style) {
    constexpr uint32_t of_exist = 0x4000;
    // Disposition 3 is OPEN_EXISTING, so this call doesn't create a missing file. The access bits
    // in style aren't passed on, and the guest's OFSTRUCT is left unwritten.
    uint32_t handle = open_guest_file(context, read_guest_string(context, path), 0, 3);
    if (handle == invalid_handle_value)
        return invalid_handle_value;
    // With OF_EXIST the game only asks whether the file is there. The handle opened for the test
    // is dropped at once, and the answer 1 means yes; it is not a handle to use or close.
    if (style & of_exist) {
        host(context).handles.erase(handle);
        return 1;
    }
    return handle;
}

uint32_t read_file(CpuContext& context, uint32_t handle, uint32_t buffer, uint32_t count,
                   uint32_t count_read, uint32_t) {
    // The count is stored before the error is looked at, so a transfer that fails partway still
    // tells the guest how many bytes arrived.
    auto transfer = read_guest_file_checked(context, handle, buffer, count);
    if (count_read != 0)
        write_u32(context, count_read, transfer.count);
    if (transfer.error)
        return fail(context, win32_error(*transfer.error));
    return 1;
}

// Answers the byte count itself, where read_file answers success and stores the count through a
// pointer.
uint32_t lread(CpuContext& context, uint32_t handle, uint32_t buffer, uint32_t count) {
    return read_guest_file(context, handle, buffer, count);
}

uint32_t write_file(CpuContext& context, uint32_t handle, uint32_t buffer, uint32_t count,
                    uint32_t count_written, uint32_t) {
    GuestFile* file = find_guest_file(context, handle);
    if (!file) {
        // Standard output and every other handle that isn't a file: the text goes to the
        // program's own standard output.
        print_guest_bytes(context, buffer, count);
        // Printed text counts as written in full, so a guest that loops until all its bytes are
        // gone stops after one call.
        if (count_written != 0)
            write_u32(context, count_written, count);
        return 1;
    }
    // As in read_file, the count goes out before the error check, so the guest learns of a partial
    // write.
    auto transfer = write_guest_file(context, *file, buffer, count);
    if (count_written != 0)
        write_u32(context, count_written, transfer.count);
    if (transfer.error)
        return fail(context, win32_error(*transfer.error));
    return 1;
}

uint32_t set_file_pointer(CpuContext& context, uint32_t handle, int32_t distance, uint32_t,
                          uint32_t method) {
    return seek(context, handle, distance, method);
}

uint32_t llseek(CpuContext& context, uint32_t handle, int32_t offset, uint32_t origin) {
    return seek(context, handle, offset, origin);
}

// Cuts or extends the file to its current position, so the guest has to seek first. A handle that
// isn't a file answers success and changes nothing.
uint32_t set_end_of_file(CpuContext& context, uint32_t handle) {
    GuestFile* file = find_guest_file(context, handle);
    if (!file)
        return 1;
    // Moving by 0 from the current position leaves the position alone and only reports where it
    // is.
    auto position = guest_file_seek(*file, sys::SeekOrigin::Current, 0);
    if (auto* error = std::get_if<sys::FileError>(&position))
        return fail(context, win32_error(*error));
    return report(context, guest_file_set_len(*file, std::get<uint64_t>(position)));
}

uint32_t get_file_size(CpuContext& context, uint32_t handle, uint32_t size_high) {
    // The high half is cleared before the handle is checked, so the guest's variable is set even
    // when the call fails.
    if (size_high != 0)
        write_u32(context, size_high, 0);
    GuestFile* file = find_guest_file(context, handle);
    if (!file)
        return invalid_handle_value;
    return static_cast<uint32_t>(guest_file_len(*file));
}

// Fills the 52 bytes of BY_HANDLE_FILE_INFORMATION: attributes at 0, the high half of the size at
// 32 and the low half at 36. Times, serial number, link count and file index stay zero. A handle
// that isn't a file still succeeds, with size 0.
uint32_t get_file_information_by_handle(CpuContext& context, uint32_t handle, uint32_t info) {
    GuestFile* file = find_guest_file(context, handle);
    uint64_t size = file ? guest_file_len(*file) : 0;
    fill_guest(context, info, 0, 52);
    write_u32(context, info, attribute_archive);
    write_u32(context, info + 32, static_cast<uint32_t>(size >> 32));
    write_u32(context, info + 36, static_cast<uint32_t>(size));
    return 1;
}

// 1 is FILE_TYPE_DISK and 2 is FILE_TYPE_CHAR. Every handle that isn't an open file passes for a
// character device, which fits write_file sending its bytes to standard output.
uint32_t get_file_type(CpuContext& context, uint32_t handle) {
    return find_guest_file(context, handle) ? 1 : 2;
}

// Erasing a number that isn't in the table does nothing, so event, mutex and pseudo handles close
// with success as well. Search handles live in file_searches and end through find_close.
uint32_t close_handle(CpuContext& context, uint32_t handle) {
    host(context).handles.erase(handle);
    return 1;
}

// _lclose answers 0 for success, the opposite of CloseHandle.
uint32_t lclose(CpuContext& context, uint32_t handle) {
    host(context).handles.erase(handle);
    return 0;
}

// Failure answers invalid_handle_value because Win32 uses the same all-ones number for
// INVALID_FILE_ATTRIBUTES. Success gives just the folder or the archive bit; no other attribute is
// reported.
uint32_t get_file_attributes_a(CpuContext& context, uint32_t path) {
    auto host_path = mapped(context, path, PathUse::Read);
    if (!host_path)
        return fail(context, error_file_not_found, invalid_handle_value);
    auto info = sys::path_info(*host_path);
    if (auto* error = std::get_if<sys::FileError>(&info))
        return fail(context, win32_error(*error), invalid_handle_value);
    return std::get<sys::PathInfo>(info).is_folder ? attribute_directory : attribute_archive;
}

uint32_t delete_file_a(CpuContext& context, uint32_t path) {
    auto host_path = mapped(context, path, PathUse::Modify);
    if (!host_path)
        return fail(context, error_file_not_found);
    return report(context, sys::delete_file(*host_path));
}

uint32_t create_directory_a(CpuContext& context, uint32_t path, uint32_t) {
    auto host_path = mapped(context, path, PathUse::Modify);
    if (!host_path)
        return fail(context, error_path_not_found);
    auto error = sys::create_folder(*host_path);
    // An existing folder needs its own last-error value, because games often create their save
    // folder at every start and accept ERROR_ALREADY_EXISTS.
    if (error == sys::FileError::Exists)
        return fail(context, error_already_exists);
    return report(context, error);
}

uint32_t remove_directory_a(CpuContext& context, uint32_t path) {
    auto host_path = mapped(context, path, PathUse::Modify);
    if (!host_path)
        return fail(context, error_file_not_found);
    return report(context, sys::remove_folder(*host_path));
}

// The last name of a guest path as the guest spelled it, made as the path mapping makes names.
std::string last_guest_name(std::string_view guest_path) {
    // Guests may write either slash, so the last of the two kinds decides: C:\GAME/Save.TXT gives
    // Save.TXT. A path with no slash is all name.
    auto slash = guest_path.find_last_of("\\/");
    std::string name(slash == std::string_view::npos ? guest_path : guest_path.substr(slash + 1));
    // Windows drops dots and spaces at the end of a name, so "SAVE. ." has to become "SAVE" before
    // it can be compared with the name on disk. Other hosts keep such names as they are.
    if (host_is_windows()) {
        while (!name.empty() && (name.back() == '.' || name.back() == ' '))
            name.pop_back();
    }
    return name;
}

uint32_t move_file_a(CpuContext& context, uint32_t from, uint32_t to) {
    auto source = mapped(context, from, PathUse::Modify);
    // The target's text is kept beside its mapped path, since the mapping can answer the spelling
    // already on disk and lose the letter case the guest asked for.
    auto target_text = read_guest_string(context, to);
    auto target = map_guest_path(context, target_text, PathUse::Modify);
    if (!source || !target)
        return fail(context, error_file_not_found);
    // A new spelling of the same name maps onto the file itself: rename it to the guest's letter
    // case, as Windows does.
    auto identity = sys::file_identity(*source);
    auto source_name = sys::path_text(source->filename());
    auto new_name = last_guest_name(target_text);
    // The same identity isn't enough, since two different names can be hard links to one file.
    // Both the mapped name and the guest's name must also equal the source's name but for letter
    // case.
    if (identity && identity == sys::file_identity(*target) &&
        equal_ascii_folded(sys::path_text(target->filename()), source_name) &&
        equal_ascii_folded(new_name, source_name)) {
        // The same spelling asks for no change. With SAVE.DAT to save.dat the names differ, so the
        // target is rebuilt below as save.dat in the source's folder.
        if (new_name == source_name)
            return 1;
        target = sys::join_name(source->parent_path(), sys::host_name_from_utf8(new_name));
    }
    // MoveFile must not overwrite, so an existing target fails here and is reported as
    // error_already_exists.
    auto error = sys::rename_no_replace(*source, *target);
    if (error == sys::FileError::Exists)
        return fail(context, error_already_exists);
    return report(context, error);
}

uint32_t copy_file_a(CpuContext& context, uint32_t from, uint32_t to, uint32_t fail_if_exists) {
    auto source_text = read_guest_string(context, from);
    auto source = map_guest_path(context, source_text, PathUse::Read);
    auto target = mapped(context, to, PathUse::Modify);
    if (!source || !target)
        return fail(context, error_file_not_found);
    // The drive is judged from the guest's text, because the host path no longer tells whether the
    // game came through C: or D:.
    bool from_disc = on_disc_drive(context, source_text);
    auto source_identity = sys::file_identity(*source);
    bool same_file = source_identity && source_identity == sys::file_identity(*target);
    // The disc's file already is where the game wants its copy; any other copy onto itself would
    // empty it.
    if (same_file)
        return from_disc ? 1 : fail(context, error_sharing_violation);
    // Reached only when source and target are different files; a copy onto itself has been
    // answered above.
    if (open_through_disc(context, *target))
        return fail(context, error_sharing_violation);
    // Any nonzero fail_if_exists refuses an existing target; 0 lets the copy replace it.
    return report(context, sys::copy_file(*source, *target, fail_if_exists != 0));
}

uint32_t get_current_directory_a(CpuContext& context, uint32_t length, uint32_t buffer) {
    auto size = static_cast<uint32_t>(current_folder.size());
    // C:\GAME has 7 characters. A length of 7 leaves no room for the NUL, so nothing is written
    // and the answer is 8, the size to allocate. A length of 8 fits and answers 7, without the
    // NUL.
    if (length <= size)
        return size + 1;
    write_guest_string(context, buffer, current_folder);
    return size;
}

uint32_t get_full_path_name_a(CpuContext& context, uint32_t name_address, uint32_t length,
                              uint32_t buffer, uint32_t file_part) {
    auto name = read_guest_string(context, name_address);
    // A name holding a colon counts as full already. Any other is put under the current folder:
    // SAVE\A.DAT becomes C:\GAME\SAVE\A.DAT.
    std::string full =
        name.find(':') != std::string::npos ? name : fmt::format("{}\\{}", current_folder, name);
    auto bytes = latin1_bytes_of(full);
    auto size = static_cast<uint32_t>(bytes.size());
    // Measured in guest bytes rather than UTF-8 bytes. A buffer that is too small stays untouched,
    // and the answer then counts the NUL, which the answer on success doesn't.
    if (size >= length)
        return size + 1;
    // The extra byte is the NUL that std::string keeps after its text.
    copy_to_guest(context, buffer,
                  std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() + 1));
    if (file_part != 0) {
        // The guest gets an address inside its own buffer. In C:\GAME\A.DAT the last backslash is
        // at 7, so file_part points to buffer + 8; without a backslash it points to the start.
        auto slash = bytes.rfind('\\');
        uint32_t offset = slash == std::string::npos ? 0 : static_cast<uint32_t>(slash + 1);
        write_u32(context, file_part, buffer + offset);
    }
    return size;
}

uint32_t find_first_file_a(CpuContext& context, uint32_t pattern_address, uint32_t data) {
    auto pattern = read_guest_string(context, pattern_address);
    // With one kind of slash, a single search splits folder from pattern: C:\GAME\SAVE\*.DAT gives
    // C:/GAME/SAVE and *.DAT. A pattern without a slash searches the folder ".".
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    std::string folder_text = ".";
    std::string name_pattern = pattern;
    if (auto slash = pattern.rfind('/'); slash != std::string::npos) {
        folder_text = pattern.substr(0, slash);
        name_pattern = pattern.substr(slash + 1);
    }
    // In Win32 *.* matches every name, also one without a dot, which a literal match of the dot
    // would miss.
    if (name_pattern == "*.*")
        name_pattern = "*";
    auto folder = map_guest_path(context, folder_text, PathUse::Read);
    if (!folder)
        return fail(context, error_file_not_found, invalid_handle_value);
    auto entries = sys::list_folder(*folder);
    if (!entries)
        return fail(context, error_file_not_found, invalid_handle_value);
    std::vector<FoundFile> rows;
    for (auto& entry : *entries) {
        if (!match_wildcard(name_pattern, entry.name))
            continue;
        rows.push_back({std::move(entry.name), entry.is_folder, entry.is_folder ? 0 : entry.size});
    }
    if (rows.empty())
        return fail(context, error_file_not_found, invalid_handle_value);
    // Sorting gives the guest the same order whatever order the host lists its folder in. It has
    // to come before the first row is handed out, since later calls go by index.
    std::sort(rows.begin(), rows.end());
    write_found_file(context, data, rows.front());
    uint32_t handle = take_handle(host(context));
    // The search keeps its own list of rows, so files added or deleted later don't disturb it. The
    // index starts at 1 because row 0 has just been given to the guest.
    host(context).file_searches.emplace(handle, FileSearch{std::move(rows), 1});
    return handle;
}

uint32_t find_next_file_a(CpuContext& context, uint32_t handle, uint32_t data) {
    auto found = host(context).file_searches.find(handle);
    if (found == host(context).file_searches.end())
        return fail(context, error_no_more_files);
    auto& search = found->second;
    // With three rows, find_first_file_a gave row 0, the next two calls give rows 1 and 2, and the
    // one after fails with index 3. The search stays in the table until find_close.
    uint64_t index = search.next_index++;
    if (index >= search.rows.size())
        return fail(context, error_no_more_files);
    write_found_file(context, data, search.rows[index]);
    return 1;
}

uint32_t find_close(CpuContext& context, uint32_t handle) {
    host(context).file_searches.erase(handle);
    return 1;
}

uint32_t get_logical_drives(CpuContext& context) {
    // Bit 0 stands for A:, bit 2 for C: and bit 3 for D:. 0x4 is C: alone; 0xD is 1 + 4 + 8, used
    // when the disc has a volume label.
    return host(context).cd_volume_label.empty() ? 0x4 : 0xD;
}

uint32_t get_drive_type_a(CpuContext& context, uint32_t root) {
    auto text = read_guest_string(context, root);
    // Only the first letter counts. 3 is DRIVE_FIXED, 5 is DRIVE_CDROM and 1 is DRIVE_NO_ROOT_DIR,
    // which also answers an empty root and a D: without a volume label.
    char first = text.empty() ? '\0' : text[0];
    if (first == 'c' || first == 'C')
        return 3;
    if ((first == 'd' || first == 'D') && !host(context).cd_volume_label.empty())
        return 5;
    return 1;
}

uint32_t get_volume_information_a(CpuContext& context, uint32_t root, uint32_t label_buffer,
                                  uint32_t label_size, uint32_t serial, uint32_t max_component,
                                  uint32_t flags, uint32_t system_buffer, uint32_t system_size) {
    auto text = read_guest_string(context, root);
    if (text.empty())
        return 0;
    std::string label, file_system;
    if (text[0] == 'c' || text[0] == 'C') {
        file_system = "FAT";
    } else if ((text[0] == 'd' || text[0] == 'D') && !host(context).cd_volume_label.empty()) {
        label = std::string(host(context).cd_volume_label);
        file_system = "CDFS";
    } else {
        return 0;
    }
    // The comparison is strict to leave room for the NUL. A buffer that is too small is skipped,
    // and the call still succeeds with the other values.
    if (label_buffer != 0 && label.size() < label_size)
        write_guest_string(context, label_buffer, label);
    if (system_buffer != 0 && file_system.size() < system_size)
        write_guest_string(context, system_buffer, file_system);
    if (serial != 0)
        write_u32(context, serial, 0x12345678);
    if (max_component != 0)
        write_u32(context, max_component, 255);
    if (flags != 0)
        write_u32(context, flags, 0);
    return 1;
}

uint32_t get_disk_free_space_a(CpuContext& context, uint32_t, uint32_t sectors_per_cluster,
                               uint32_t bytes_per_sector, uint32_t free_clusters,
                               uint32_t total_clusters) {
    // Every drive gets the same figures. 8 sectors of 512 bytes make clusters of 4096 bytes, so
    // 0x40000 free clusters are 1 GiB and 0x80000 in total are 2 GiB.
    if (sectors_per_cluster != 0)
        write_u32(context, sectors_per_cluster, 8);
    if (bytes_per_sector != 0)
        write_u32(context, bytes_per_sector, 512);
    if (free_clusters != 0)
        write_u32(context, free_clusters, 0x40000);
    if (total_clusters != 0)
        write_u32(context, total_clusters, 0x80000);
    return 1;
}

} // namespace recomp::kernel32
