/*
 * Declares the kernel32 handlers that the guest's imports are bound to, with the name lookup over
 * them and a few helpers they share. A handler takes the CPU context and then the guest's
 * arguments as 32-bit words, and answers one 32-bit word. Pointer arguments are therefore guest
 * addresses, not host pointers. Failures leave their reason in the host state's last-error value,
 * which is shared by all handlers of a context. The parameter lists are more than documentation,
 * because the table derives each import's argument count from them.
 */
#pragma once

#include "cpu/context.h"
#include "cpu/types.h"
#include "host/mod/host_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace recomp {

// The "kernel32.dll" name table: exact, case-sensitive names; nullptr for a name it lacks.
HostHandler match_kernel32_import(std::string_view name);

// One import: the name the guest asks for, the function to run, and the size of its argument list.
struct ImportEntry {
    // A view without ownership, so the text behind it must outlive the row; the table uses string
    // literals.
    std::string_view name;
    HostHandler handler;
    // Counted in 32-bit words, so four times this is the size of the arguments in bytes on the
    // guest stack.
    uint32_t arg_words;
};

// Every name of the table, for the tests that hold it against the system's own declarations.
std::span<const ImportEntry> kernel32_imports();

namespace kernel32 {

// Sets the last-error value and answers 0, the usual failure of a kernel32 function.
inline uint32_t fail_with(CpuContext& context, uint32_t error) {
    // Needs a context whose host state is set. The value stays until something overwrites it.
    context.host->last_error = error;
    // Fits functions that fail with 0. Those that fail with 0xFFFFFFFF in Win32, such as
    // CreateFileA and SetFilePointer, can't pass this answer on as their own.
    return 0;
}

// UTF-8 text as guest 8-bit text: one byte per character, the low byte of its code.
std::string latin1_bytes_of(std::string_view text);

// The module of the host's list that a LoadLibraryA or GetModuleHandleA name means.
std::optional<std::size_t> find_module(const HostState& host, std::string_view name);

// Builds the guest copies of the command line and the (empty) environment, once.
void ensure_process_strings(CpuContext& context);

// Has the order and width of the fields of a Win32 SYSTEMTIME: eight 16-bit values, 16 bytes, with
// the day of the week ahead of the day. A default-made value is no real date, as its month and day
// are 0.
struct CivilTime {
    uint16_t year = 0;
    uint16_t month = 0;
    // SYSTEMTIME counts from Sunday as 0, so 1970-01-01, a Thursday, has 4.
    uint16_t day_of_week = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The UTC calendar time of t 100-nanosecond intervals after 1970-01-01 00:00.
CivilTime civil_time_from_unix_intervals(uint64_t t);
// The target is a guest address. A Win32 FILETIME counts its 100-nanosecond intervals from
// 1601-01-01, which is 116444736000000000 intervals before 1970, so it matters which start a given
// count has.
void filetime_to_systemtime(CpuContext& context, uint32_t systemtime, uint64_t t);

// The CT_CTYPE1 class word of a character.
uint16_t character_class(uint16_t c);

// ---- Files, folders and drives
uint32_t create_file_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t);
uint32_t create_file_w(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t);
uint32_t open_file(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t read_file(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// In Win32, ReadFile answers success or failure and stores the count through a pointer, while
// _lread answers the count itself, hence two handlers.
uint32_t lread(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t write_file(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// The distance is signed so that the guest can seek backwards: the word 0xFFFFFFFC means four
// bytes back.
uint32_t set_file_pointer(CpuContext&, uint32_t, int32_t, uint32_t, uint32_t);
uint32_t llseek(CpuContext&, uint32_t, int32_t, uint32_t);
uint32_t set_end_of_file(CpuContext&, uint32_t);
uint32_t get_file_size(CpuContext&, uint32_t, uint32_t);
uint32_t get_file_information_by_handle(CpuContext&, uint32_t, uint32_t);
uint32_t get_file_type(CpuContext&, uint32_t);
uint32_t close_handle(CpuContext&, uint32_t);
// Can't share a row with close_handle: in Win32, _lclose answers 0 on success, where CloseHandle
// answers nonzero.
uint32_t lclose(CpuContext&, uint32_t);
uint32_t get_file_attributes_a(CpuContext&, uint32_t);
uint32_t delete_file_a(CpuContext&, uint32_t);
uint32_t create_directory_a(CpuContext&, uint32_t, uint32_t);
uint32_t remove_directory_a(CpuContext&, uint32_t);
uint32_t move_file_a(CpuContext&, uint32_t, uint32_t);
uint32_t copy_file_a(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t get_current_directory_a(CpuContext&, uint32_t, uint32_t);
uint32_t get_full_path_name_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t find_first_file_a(CpuContext&, uint32_t, uint32_t);
uint32_t find_next_file_a(CpuContext&, uint32_t, uint32_t);
uint32_t find_close(CpuContext&, uint32_t);
uint32_t get_logical_drives(CpuContext&);
uint32_t get_drive_type_a(CpuContext&, uint32_t);
uint32_t get_volume_information_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                  uint32_t, uint32_t, uint32_t);
uint32_t get_disk_free_space_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// ---- Memory
uint32_t heap_alloc(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t heap_free(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t heap_size(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t heap_re_alloc(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t global_alloc(CpuContext&, uint32_t, uint32_t);
uint32_t global_free(CpuContext&, uint32_t);
// In Win32 the size comes before the flags here, but after the flags and the address in
// HeapReAlloc.
uint32_t global_re_alloc(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t global_unlock(CpuContext&, uint32_t);
uint32_t virtual_alloc(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t tls_alloc(CpuContext&);
uint32_t tls_get_value(CpuContext&, uint32_t);
uint32_t tls_set_value(CpuContext&, uint32_t, uint32_t);
uint32_t interlocked_increment(CpuContext&, uint32_t);
uint32_t interlocked_decrement(CpuContext&, uint32_t);

// ---- Process, modules and environment
uint32_t get_last_error(CpuContext&);
uint32_t set_last_error(CpuContext&, uint32_t);
uint32_t get_command_line_a(CpuContext&);
uint32_t get_command_line_w(CpuContext&);
uint32_t get_environment_strings(CpuContext&);
uint32_t get_environment_strings_w(CpuContext&);
uint32_t get_startup_info_a(CpuContext&, uint32_t);
uint32_t get_module_handle_a(CpuContext&, uint32_t);
uint32_t get_module_file_name_a(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t load_library_a(CpuContext&, uint32_t);
uint32_t get_proc_address(CpuContext&, uint32_t, uint32_t);
uint32_t create_mutex_a(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t create_event_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t get_current_process(CpuContext&);
uint32_t get_current_thread(CpuContext&);
// Must not return, yet keeps the uint32_t result so that it has the same shape as the other
// handlers in the table.
[[noreturn]] uint32_t exit_process(CpuContext&, uint32_t);
[[noreturn]] uint32_t terminate_process(CpuContext&, uint32_t, uint32_t);
uint32_t output_debug_string_a(CpuContext&, uint32_t);

// ---- Time and system information
uint32_t get_version(CpuContext&);
uint32_t get_version_ex_a(CpuContext&, uint32_t);
uint32_t get_system_info(CpuContext&, uint32_t);
uint32_t global_memory_status(CpuContext&, uint32_t);
uint32_t sleep(CpuContext&, uint32_t);
uint32_t get_tick_count(CpuContext&);
// Bound to both GetLocalTime and GetSystemTime, so a change here affects both.
uint32_t get_system_time(CpuContext&, uint32_t);
uint32_t get_time_zone_information(CpuContext&, uint32_t);
uint32_t file_time_to_local_file_time(CpuContext&, uint32_t, uint32_t);
uint32_t file_time_to_system_time(CpuContext&, uint32_t, uint32_t);

// ---- Text, code pages and locale
uint32_t lstrlen_a(CpuContext&, uint32_t);
uint32_t lstrcpy_a(CpuContext&, uint32_t, uint32_t);
uint32_t lstrcat_a(CpuContext&, uint32_t, uint32_t);
uint32_t compare_string_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t lc_map_string_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t lc_map_string_w(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t get_string_type_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// One word shorter than the A form, which in Win32 starts with a locale; the two signatures aren't
// interchangeable.
uint32_t get_string_type_w(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t multi_byte_to_wide_char(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 uint32_t);
// Two words more than the opposite conversion: Win32 adds a default character and a flag that
// tells whether it was used.
uint32_t wide_char_to_multi_byte(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 uint32_t, uint32_t, uint32_t);
uint32_t get_acp(CpuContext&);
uint32_t get_oemcp(CpuContext&);
uint32_t get_cp_info(CpuContext&, uint32_t, uint32_t);
// Also answers GetSystemDefaultLangID, which works because the low 16 bits of a locale identifier
// are its language identifier.
uint32_t get_user_default_lcid(CpuContext&);
// Bound to both the A and the W name, which pass the same four words.
uint32_t get_locale_info(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);

} // namespace kernel32

} // namespace recomp
