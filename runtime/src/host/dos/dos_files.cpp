// INT 21h: files, folders, console, date and time, and the exit. DOS handles map onto the
// kernel's guest files, so both releases share one file layer and one path mapping.
#include "host/dos/dos.h"

#include "cpu/memory.h"
#include "host/dos/dos_text.h"
#include "host/kernel32/guest_files.h"
#include "host/kernel32/kernel32.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "sys/wall_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <vector>

namespace recomp {

namespace {

constexpr uint16_t dos_error_file_not_found = 2;
constexpr uint16_t dos_error_path_not_found = 3;
constexpr uint16_t dos_error_too_many_files = 4;
constexpr uint16_t dos_error_access_denied = 5;
constexpr uint16_t dos_error_invalid_handle = 6;
constexpr uint16_t dos_error_no_more_files = 18;
// Handles 0 to 4 are DOS's standard ones. They have no entry in file_handles, and the functions
// below treat them apart.
constexpr uint16_t first_file_handle = 5;
constexpr uint32_t generic_read = 0x80000000;
constexpr uint32_t generic_write = 0x40000000;
// The piece in which guest ranges pass through host buffers.
constexpr uint32_t piece_size = 1u << 16;

// Reports a failure the DOS way: the code in AX and the carry flag set. The flag may still be set
// from an earlier call, so the success paths of functions that can fail must clear it.
void fail(CpuContext& context, uint16_t error) {
    set_low_word(context.eax, error);
    context.cf = 1;
}

// The linear address of DS:EDX, where most functions here take their path or buffer. The sum wraps
// at 2^32.
uint32_t ds_edx(CpuContext& context) {
    return context.segment_bases[segment_ds] + context.edx;
}

std::string guest_path(CpuContext& context) {
    return read_guest_string(context, ds_edx(context));
}

// The drive a DL of 0 = current, 1 = A: names.
uint8_t drive_of(CpuContext& context) {
    uint8_t dl = low_byte(context.edx);
    return dl == 0 ? context.host->dos.current_drive : static_cast<uint8_t>(dl - 1);
}

// Goes from the DOS handle to the kernel's guest handle and from there to the file. Callers must
// test for null.
GuestFile* open_file(CpuContext& context, uint16_t handle) {
    auto& handles = context.host->dos.file_handles;
    auto found = handles.find(handle);
    return found == handles.end() ? nullptr : find_guest_file(context, found->second);
}

void write_standard_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once, so the text shows even when the program writes nothing more.
    std::fflush(stdout);
}

// Reads straight into guest memory where the range is plain; a range that touches the VGA window
// or wraps at 2^32 goes through a host buffer piece by piece, under the guest access rule.
GuestTransfer read_into_guest(CpuContext& context, uint32_t guest_handle, uint32_t address,
                              uint32_t count) {
    // The end is kept in 64 bits so that a wrap stays visible: 0xFFFFF000 + 0x2000 is 0x100001000.
    // A range that ends exactly at 2^32 doesn't wrap.
    uint64_t end = uint64_t{address} + count;
    bool wraps = end > 0x100000000ull;
    bool touches_window = address < vga_window_start + vga_window_size && end > vga_window_start;
    if (!wraps && !touches_window)
        return read_guest_file_checked(context, guest_handle, address, count);
    GuestTransfer transfer;
    GuestFile* file = find_guest_file(context, guest_handle);
    if (!file)
        return transfer;
    std::vector<uint8_t> buffer;
    while (transfer.count < count) {
        buffer.resize(std::min(count - transfer.count, piece_size));
        auto read = file->file.read(buffer);
        if (auto* error = std::get_if<sys::FileError>(&read)) {
            // The pieces read before the error stay in guest memory and stay counted.
            transfer.error = *error;
            return transfer;
        }
        std::size_t got = std::get<std::size_t>(read);
        // A read of nothing is the end of the file: the caller gets a short count and no error.
        if (got == 0)
            break;
        // This sum wraps in 32 bits, so the pieces after the top of memory go on from address 0.
        copy_to_guest(context, address + transfer.count, std::span(buffer.data(), got));
        transfer.count += static_cast<uint32_t>(got);
    }
    return transfer;
}

void enter_handle(CpuContext& context, uint32_t guest_handle) {
    // Whatever made the open fail, the program is told that the file wasn't found.
    if (guest_handle == invalid_handle_value) {
        fail(context, dos_error_file_not_found);
        return;
    }
    auto& handles = context.host->dos.file_handles;
    uint32_t handle = first_file_handle;
    // Finds the lowest free handle, which relies on the map being walked in ascending order: with
    // 5, 6 and 8 taken, the walk stops at 8 and the answer is 7.
    for (const auto& [taken, guest] : handles) {
        if (taken != handle)
            break;
        ++handle;
    }
    if (handle > 0xFFFF) {
        // No DOS handle will name this file, so its guest handle is given up here; otherwise
        // nothing could close it.
        context.host->handles.erase(guest_handle);
        fail(context, dos_error_too_many_files);
        return;
    }
    handles.emplace(static_cast<uint16_t>(handle), guest_handle);
    set_low_word(context.eax, static_cast<uint16_t>(handle));
    context.cf = 0;
}

// Makes or removes the folder a path names.
void change_folder_entry(CpuContext& context,
                         std::optional<sys::FileError> (*operation)(const std::filesystem::path&)) {
    auto path = map_guest_path(context, guest_path(context), PathUse::Modify);
    if (!path) {
        fail(context, dos_error_path_not_found);
        return;
    }
    // The operation answers an error or nothing, so an empty result is the success.
    if (!operation(*path)) {
        context.cf = 0;
        return;
    }
    // The parent decides which error to report. If it is a folder, the entry itself was refused
    // (5); if it is missing or is no folder, the path was wrong (3). A path without a parent
    // counts as refused.
    auto parent = sys::parent_folder(*path);
    bool parent_is_folder = false;
    if (parent) {
        auto info = sys::path_info(*parent);
        parent_is_folder =
            std::holds_alternative<sys::PathInfo>(info) && std::get<sys::PathInfo>(info).is_folder;
    }
    fail(context, !parent || parent_is_folder ? dos_error_access_denied : dos_error_path_not_found);
}

void change_current_folder(CpuContext& context) {
    std::string path = guest_path(context);
    auto mapped = map_guest_path(context, path, PathUse::Read);
    print_line(fmt::format("  changing folder to {} ({})", path,
                           mapped ? sys::path_text(*mapped) : std::string("nothing")));
    bool is_folder = false;
    if (mapped) {
        auto info = sys::path_info(*mapped);
        is_folder =
            std::holds_alternative<sys::PathInfo>(info) && std::get<sys::PathInfo>(info).is_folder;
    }
    // Checked before anything is stored, so a failed change leaves the old folder in force.
    if (!is_folder) {
        fail(context, dos_error_path_not_found);
        return;
    }
    DosState& dos = context.host->dos;
    DosPath dos_path = dos_path_to_host(dos, path);
    // Stored under the drive the path names, without changing the current drive: "D:\GAME" given
    // on C: sets only the folder of D:. The text has no drive and no leading separator, the form
    // that dos_path_to_host joins and current_folder hands out.
    dos.current_folders[dos_path.drive] = dos_path.path;
    context.cf = 0;
}

void current_folder(CpuContext& context) {
    const DosState& dos = context.host->dos;
    std::string folder;
    // A drive whose folder was never set has no entry and answers an empty string, its root.
    if (auto found = dos.current_folders.find(drive_of(context));
        found != dos.current_folders.end())
        folder = found->second;
    std::u32string characters = dos_text::code_points(folder);
    // 63 characters and the ending zero fill the 64-byte buffer that DOS asks callers to supply.
    if (characters.size() > 63)
        characters.resize(63);
    uint32_t at = context.segment_bases[segment_ds] + context.esi;
    for (char32_t c : characters)
        write_u8(context, at++, static_cast<uint8_t>(dos_text::ascii_upper(c)));
    write_u8(context, at, 0);
    context.cf = 0;
}

void date(CpuContext& context) {
    using namespace std::chrono;
    // No time zone is applied here; the day and the time of day are both cut straight from the
    // wall clock.
    auto now = sys_time<nanoseconds>(nanoseconds(sys::wall_clock_ns()));
    auto day = floor<days>(now);
    year_month_day ymd(day);
    set_low_word(context.ecx, static_cast<uint16_t>(static_cast<int>(ymd.year())));
    set_high_byte(context.edx, static_cast<uint8_t>(static_cast<unsigned>(ymd.month())));
    set_low_byte(context.edx, static_cast<uint8_t>(static_cast<unsigned>(ymd.day())));
    // The weekday counts from 0 for Sunday, as DOS does.
    set_low_byte(context.eax, static_cast<uint8_t>(weekday(day).c_encoding()));
}

void time_of_day(CpuContext& context) {
    using namespace std::chrono;
    auto now = sys_time<nanoseconds>(nanoseconds(sys::wall_clock_ns()));
    // Taking away the start of the day leaves the time since midnight, cut to whole seconds.
    hh_mm_ss clock(floor<seconds>(now - floor<days>(now)));
    set_high_byte(context.ecx, static_cast<uint8_t>(clock.hours().count()));
    set_low_byte(context.ecx, static_cast<uint8_t>(clock.minutes().count()));
    set_high_byte(context.edx, static_cast<uint8_t>(clock.seconds().count()));
    // DL holds hundredths of a second, which are always reported as 0.
    set_low_byte(context.edx, 0);
}

void free_space(CpuContext& context) {
    const DosState& dos = context.host->dos;
    bool cd = dos.cd_drive_present && drive_of(context) == dos.cd_drive;
    // AX is sectors per cluster, BX free clusters, CX bytes per sector and DX all clusters. An
    // ordinary drive shows 64 * 512 * 65535 bytes, just under 2^31, all of it free; the CD shows
    // 2048 * 65535 bytes with none free.
    set_low_word(context.eax, cd ? 1 : 64);
    set_low_word(context.ebx, cd ? 0 : 0xFFFF);
    set_low_word(context.ecx, cd ? 2048 : 512);
    set_low_word(context.edx, 0xFFFF);
}

void get_vector(CpuContext& context) {
    const DosState& dos = context.host->dos;
    // A vector the program hasn't set answers the default handler behind the flat selector.
    PmVector vector{0x2B, dos.default_handler};
    if (auto found = dos.pm_vectors.find(low_byte(context.eax)); found != dos.pm_vectors.end())
        vector = found->second;
    context.selectors[segment_es] = vector.selector;
    // The cached base of ES must follow its selector, or the next access through ES would use the
    // old segment.
    context.segment_bases[segment_es] = selector_base(context, vector.selector);
    context.ebx = vector.offset;
}

void open_dos_file(CpuContext& context, bool create) {
    std::string path = guest_path(context);
    // Access and disposition are Win32's: 2 creates the file or empties an existing one, 3 opens
    // only a file that exists. The low two bits of AL are the access mode, where 0 is read only;
    // write only also gets read access. The sharing bits above them are ignored.
    uint32_t guest_handle =
        create ? open_guest_file(context, path, generic_read | generic_write, 2)
               : open_guest_file(context, path,
                                 (low_byte(context.eax) & 3) == 0 ? generic_read
                                                                  : generic_read | generic_write,
                                 3);
    enter_handle(context, guest_handle);
}

void close_file(CpuContext& context) {
    uint16_t handle = low_word(context.ebx);
    auto& handles = context.host->dos.file_handles;
    if (auto found = handles.find(handle); found != handles.end()) {
        // The guest handle goes first, because erasing the map entry ends the life of the iterator
        // that holds it.
        context.host->handles.erase(found->second);
        handles.erase(found);
        context.cf = 0;
        return;
    }
    if (handle > 4) {
        fail(context, dos_error_invalid_handle);
        return;
    }
    // Closing a standard handle succeeds and does nothing, so the handle stays usable.
    context.cf = 0;
}

void read_file(CpuContext& context) {
    uint16_t handle = low_word(context.ebx);
    auto& handles = context.host->dos.file_handles;
    auto found = handles.find(handle);
    if (found == handles.end()) {
        if (handle > 4) {
            fail(context, dos_error_invalid_handle);
            return;
        }
        // A read from a standard handle gives 0 bytes, the end of input, and never waits for a
        // key.
        set_low_word(context.eax, 0);
        context.cf = 0;
        return;
    }
    // The count is the whole of ECX, so one call can read more than the 64 KB of real-mode DOS;
    // the answer fills the whole of EAX to match.
    GuestTransfer transfer = read_into_guest(context, found->second, ds_edx(context), context.ecx);
    if (transfer.error) {
        fail(context, dos_error_invalid_handle);
        return;
    }
    context.eax = transfer.count;
    context.cf = 0;
}

void write_file(CpuContext& context) {
    uint16_t handle = low_word(context.ebx);
    uint32_t count = context.ecx;
    if (context.host->dos.file_handles.contains(handle)) {
        GuestFile* file = open_file(context, handle);
        // A handle whose file can't be found and a failed write get the same error code.
        if (!file || write_guest_file(context, *file, ds_edx(context), count).error) {
            fail(context, dos_error_invalid_handle);
            return;
        }
    } else if (handle > 4) {
        fail(context, dos_error_invalid_handle);
        return;
    } else {
        // All five standard handles print, even handle 0, the standard input.
        print_guest_bytes(context, ds_edx(context), count);
    }
    context.eax = count;
    context.cf = 0;
}

void delete_file(CpuContext& context) {
    auto path = map_guest_path(context, guest_path(context), PathUse::Modify);
    // sys::delete_file answers an error when it fails, so a true value here is the failure.
    if (!path || sys::delete_file(*path)) {
        fail(context, dos_error_file_not_found);
        return;
    }
    set_low_word(context.eax, 0);
    context.cf = 0;
}

void seek_file(CpuContext& context) {
    GuestFile* file = open_file(context, low_word(context.ebx));
    if (!file) {
        fail(context, dos_error_invalid_handle);
        return;
    }
    uint8_t al = low_byte(context.eax);
    // Any AL above 1 seeks from the end.
    auto origin = al == 0   ? sys::SeekOrigin::Start
                  : al == 1 ? sys::SeekOrigin::Current
                            : sys::SeekOrigin::End;
    // CX is the high half and DX the low half of a signed distance: 0xFFFF and 0xFFF0 make -16.
    auto offset =
        static_cast<int32_t>(uint32_t{low_word(context.ecx)} << 16 | low_word(context.edx));
    auto moved = guest_file_seek(*file, origin, offset);
    if (!std::holds_alternative<uint64_t>(moved)) {
        fail(context, dos_error_invalid_handle);
        return;
    }
    uint64_t position = std::get<uint64_t>(moved);
    // The new position goes back split the same way in DX and AX: 0x12345 gives 1 and 0x2345. Bits
    // above the 32nd are lost.
    set_low_word(context.edx, static_cast<uint16_t>(position >> 16));
    set_low_word(context.eax, static_cast<uint16_t>(position));
    context.cf = 0;
}

void attributes(CpuContext& context) {
    auto path = map_guest_path(context, guest_path(context), PathUse::Read);
    if (!path) {
        fail(context, dos_error_file_not_found);
        return;
    }
    auto info = sys::path_info(*path);
    if (!std::holds_alternative<sys::PathInfo>(info)) {
        fail(context, dos_error_file_not_found);
        return;
    }
    // 0x10 marks a folder and 0x20 is the archive bit, reported for every file; no other attribute
    // is ever shown.
    set_low_word(context.ecx, std::get<sys::PathInfo>(info).is_folder ? 0x10 : 0x20);
    context.cf = 0;
}

bool device_control(CpuContext& context) {
    // Only the device information call is served; another AL returns false, on which dos_interrupt
    // stops the game.
    if (low_byte(context.eax) != 0)
        return false;
    uint16_t handle = low_word(context.ebx);
    if (handle <= 4) {
        // Bit 7 marks a character device, so a program takes the standard handles for the console.
        // For a file that bit is clear and the low bits give a drive, here 2 for C: whatever drive
        // the file is on.
        set_low_word(context.edx, 0x80D3);
        context.cf = 0;
    } else if (context.host->dos.file_handles.contains(handle)) {
        set_low_word(context.edx, 2);
        context.cf = 0;
    } else {
        set_low_word(context.edx, 0);
        fail(context, dos_error_invalid_handle);
    }
    return true;
}

// Delivers the next find result into the disk transfer area.
void deliver_find_result(CpuContext& context, uint16_t error_when_empty) {
    DosState& dos = context.host->dos;
    if (dos.find_results.empty()) {
        fail(context, error_when_empty);
        return;
    }
    // find_first stores the list backwards, so taking from the back delivers it in ascending order
    // without moving the rest.
    FindMatch match = std::move(dos.find_results.back());
    dos.find_results.pop_back();
    // 43 bytes reach from the start of the area to the end of the name field: 0x1E plus 12
    // characters and a zero. dos_find_matches lets no longer name through.
    fill_guest(context, dos.dta, 0, 43);
    write_u8(context, dos.dta + 0x15, match.is_folder ? 0x10 : 0x20);
    write_u32(context, dos.dta + 0x1A, static_cast<uint32_t>(match.size));
    write_guest_string(context, dos.dta + 0x1E, match.name);
    set_low_word(context.eax, 0);
    context.cf = 0;
}

void find_first(CpuContext& context) {
    std::string pattern = guest_path(context);
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    std::string folder = ".";
    std::string name_pattern = pattern;
    // Splits at the last separator: "DATA\*.SAV" looks in DATA for "*.SAV".
    if (auto slash = pattern.rfind('/'); slash != std::string::npos) {
        if (slash > 0)
            folder = pattern.substr(0, slash);
        name_pattern = pattern.substr(slash + 1);
    }
    // Bit 4 of the attribute mask in CX asks for folders as well; ordinary files are found either
    // way.
    bool folders_wanted = (context.ecx & 0x10) != 0;
    std::vector<FindMatch> results;
    auto mapped = map_guest_path(context, folder, PathUse::Read);
    auto entries = mapped ? sys::list_folder(*mapped) : std::nullopt;
    // A folder that can't be mapped or listed leaves the results empty, which is then reported as
    // file not found.
    if (entries) {
        for (const sys::FolderEntry& entry : *entries) {
            if (auto match = dos_find_matches(entry, name_pattern, folders_wanted))
                results.push_back(std::move(*match));
        }
    }
    std::sort(results.begin(), results.end());
    std::reverse(results.begin(), results.end());
    // Replaces what an earlier search had left, so only the latest search can be continued.
    context.host->dos.find_results = std::move(results);
    deliver_find_result(context, dos_error_file_not_found);
}

// Changes only a to z. The bytes of longer UTF-8 characters lie outside that range and pass
// through unchanged.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

} // namespace

bool dos_wildcard_match(std::string_view pattern_text, std::string_view name_text) {
    // Compared by character and not by byte, so that "?" stands for one whole character even when
    // UTF-8 needs several bytes for it.
    std::u32string pattern = dos_text::code_points(pattern_text);
    std::u32string name = dos_text::code_points(name_text);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == U'?')
            continue;
        // Whatever follows the star in the pattern is ignored: "A*B" also takes "AC".
        if (pattern[i] == U'*')
            return true;
        if (i >= name.size() || name[i] != pattern[i])
            return false;
    }
    // Without a star the name must not be longer than the pattern: "SAVE?" takes "SAVE" and
    // "SAVE1" but not "SAVE12".
    return pattern.size() >= name.size();
}

std::optional<FindMatch> dos_find_matches(const sys::FolderEntry& entry, std::string_view pattern,
                                          bool folders_wanted) {
    if (!entry.details_read)
        return std::nullopt;
    // The length is counted over the whole name, dot included, and the 8 and 3 split isn't
    // checked: "LONGNAME12.A" has 12 characters and passes.
    std::u32string characters = dos_text::code_points(entry.name);
    if (characters.size() > 12 ||
        std::any_of(characters.begin(), characters.end(), [](char32_t c) { return c > 0xFF; }))
        return std::nullopt;
    if (entry.is_folder && !folders_wanted)
        return std::nullopt;
    std::string name = ascii_upper(entry.name);
    std::string upper_pattern = ascii_upper(pattern);
    // Splits at the first dot, so "A.B.C" has the extension "B.C". The parts are views into name
    // and upper_pattern, which must outlive them.
    auto split = [](std::string_view text) {
        auto dot = text.find('.');
        if (dot == std::string_view::npos)
            return std::pair{text, std::string_view{}};
        return std::pair{text.substr(0, dot), text.substr(dot + 1)};
    };
    auto [name_base, name_extension] = split(name);
    auto [pattern_base, pattern_extension] = split(upper_pattern);
    // A pattern without a dot takes any extension: "README" finds README.TXT, while "README."
    // finds only a name with no extension.
    if (upper_pattern.find('.') == std::string::npos)
        pattern_extension = "*";
    if (!dos_wildcard_match(pattern_base, name_base) ||
        !dos_wildcard_match(pattern_extension, name_extension))
        return std::nullopt;
    // The result carries the upper-case name, whatever the case on the host.
    return FindMatch{name, entry.is_folder, entry.size};
}

bool dos_file_services(CpuContext& context, uint8_t ah) {
    DosState& dos = context.host->dos;
    switch (ah) {
    case 0x09:
        // The text ends at a dollar sign; the limit of 4096 bounds the read when there is none.
        write_standard_output(read_dollar_string(context, ds_edx(context), 4096));
        set_low_byte(context.eax, 0x24);
        return true;
    case 0x0B:
        // AL 0 says that no key is waiting.
        set_low_byte(context.eax, 0);
        return true;
    case 0x0E:
        // A drive past Z: is ignored, and the answer is 26 drives either way.
        if (low_byte(context.edx) <= 25)
            dos.current_drive = low_byte(context.edx);
        set_low_byte(context.eax, 26);
        return true;
    case 0x19:
        set_low_byte(context.eax, dos.current_drive);
        return true;
    case 0x1A:
        // Kept as a linear address, so a later change of DS doesn't move the transfer area.
        dos.dta = ds_edx(context);
        return true;
    case 0x25:
        // The selector is stored with the offset, as get_vector must give both back.
        dos.pm_vectors[low_byte(context.eax)] = {context.selectors[segment_ds], context.edx};
        return true;
    case 0x2A:
        date(context);
        return true;
    case 0x2C:
        time_of_day(context);
        return true;
    case 0x2F:
        // ES is left as it is, so the address is given as an offset from its present base: after
        // set-up, 0x5080 - 0x5000 = 0x80.
        context.ebx = dos.dta - context.segment_bases[segment_es];
        return true;
    case 0x35:
        get_vector(context);
        return true;
    case 0x36:
        free_space(context);
        return true;
    case 0x39:
        change_folder_entry(context, sys::create_folder);
        return true;
    case 0x3A:
        change_folder_entry(context, sys::remove_folder);
        return true;
    case 0x3B:
        change_current_folder(context);
        return true;
    case 0x3C:
        open_dos_file(context, true);
        return true;
    case 0x3D:
        open_dos_file(context, false);
        return true;
    case 0x3E:
        close_file(context);
        return true;
    case 0x3F:
        read_file(context);
        return true;
    case 0x40:
        write_file(context);
        return true;
    case 0x41:
        delete_file(context);
        return true;
    case 0x42:
        seek_file(context);
        return true;
    case 0x43:
        attributes(context);
        return true;
    case 0x44:
        return device_control(context);
    case 0x47:
        current_folder(context);
        return true;
    case 0x4B:
        // Starting another program is always refused; the log line shows which one was asked for.
        print_line(fmt::format("  not running {}", guest_path(context)));
        fail(context, dos_error_file_not_found);
        return true;
    case 0x4C:
        // There is no return after this call, so it relies on exit_process never coming back;
        // control would otherwise fall into the find-first case.
        kernel32::exit_process(context, low_byte(context.eax));
    case 0x4E:
        find_first(context);
        return true;
    case 0x4F:
        // Goes on with the list find_first left. Running out here is error 18, no more files,
        // where an empty first search gives error 2.
        deliver_find_result(context, dos_error_no_more_files);
        return true;
    default:
        return false;
    }
}

} // namespace recomp
