// The "kernel32.dll" name table and the handlers that only answer a constant.
#include "host/kernel32/kernel32.h"

#include "host/mod/handler.h"

#include <algorithm>
#include <array>

namespace recomp {

namespace {

using namespace kernel32;

// Serves imports whose answer can be their own argument. GetStdHandle(-11), for example, answers
// 0xFFFFFFF5, so the standard handle numbers themselves act as the handles. GlobalLock and
// GlobalHandle work because a global handle and the address of its memory are the same number
// here.
uint32_t return_first_argument(CpuContext&, uint32_t value) {
    return value;
}

// The answer is a template argument, not a stored value, so each constant gives a separate
// function that can itself be passed to entry as a template argument. The context is ignored,
// which means that these handlers leave the last-error value as it was.
template <uint32_t Answer>
uint32_t answer_args_0(CpuContext&) {
    return Answer;
}

// The argument goes unused but has to stay in the signature, since the table row takes its number
// of argument words from there.
template <uint32_t Answer>
uint32_t answer_args_1(CpuContext&, uint32_t) {
    return Answer;
}

// Neither argument is looked at, so pointers passed here are not followed and may hold any value,
// null included.
template <uint32_t Answer>
uint32_t answer_args_2(CpuContext&, uint32_t, uint32_t) {
    return Answer;
}

// A constant import with four or more arguments would need a further template of this kind; using
// one with fewer parameters would give its row the wrong argument count.
template <uint32_t Answer>
uint32_t answer_args_3(CpuContext&, uint32_t, uint32_t, uint32_t) {
    return Answer;
}

// Builds a row from the handler alone: the wrapper and the argument count both come from the type
// of Fn, so the two can't disagree. Under stdcall the called function removes its arguments from
// the stack, so a handler must declare exactly as many guest words as the real import takes.
// Changing a handler's parameters changes its row with no edit to the table.
template <auto Fn>
constexpr ImportEntry entry(std::string_view name) {
    using Sig = handler_detail::Signature<decltype(Fn)>;
    return {name, &stdcall_handler<Fn>, Sig::arg_words};
}

// In these names the first number is the answer and the second the number of guest arguments. They
// are constexpr function pointers, because entry needs its handler as a compile-time constant.
constexpr auto return_0_args_1 = answer_args_1<0>;
constexpr auto return_0_args_2 = answer_args_2<0>;
constexpr auto return_1_args_0 = answer_args_0<1>;
constexpr auto return_1_args_1 = answer_args_1<1>;
constexpr auto return_1_args_2 = answer_args_2<1>;
constexpr auto return_1_args_3 = answer_args_3<1>;

// The order of the rows only groups them, as the lookup compares whole names; for a repeated name
// the first row would win. Names may share a handler when their arguments have the same shape:
// "_lread" and "_hread" do, and so do "GetLocalTime" and "GetSystemTime", which makes local time
// equal to system time for the guest. A constant has to be the value that lets the guest carry on:
// 0 from WaitForSingleObject means the object is signalled, and 0 from IsBadReadPtr means the
// memory is readable, while most of the others report success with 1.
const ImportEntry table[] = {
    // Answers without effect: one thread, one heap, handles that are addresses.
    entry<return_first_argument>("SetHandleCount"),
    entry<return_first_argument>("GetStdHandle"),
    entry<return_first_argument>("GlobalLock"),
    entry<return_first_argument>("GlobalHandle"),
    entry<return_0_args_1>("InitializeCriticalSection"),
    entry<return_0_args_1>("DeleteCriticalSection"),
    entry<return_0_args_1>("EnterCriticalSection"),
    entry<return_0_args_1>("LeaveCriticalSection"),
    entry<return_0_args_1>("SetErrorMode"),
    entry<return_0_args_1>("SetUnhandledExceptionFilter"),
    entry<return_0_args_1>("IsBadCodePtr"),
    entry<return_0_args_2>("HeapCompact"),
    entry<return_0_args_2>("WaitForSingleObject"),
    entry<return_0_args_2>("IsBadReadPtr"),
    entry<return_0_args_2>("IsBadWritePtr"),
    entry<return_1_args_0>("GetCurrentProcessId"),
    entry<return_1_args_0>("GetCurrentThreadId"),
    entry<return_1_args_1>("FreeEnvironmentStringsA"),
    entry<return_1_args_1>("FreeEnvironmentStringsW"),
    entry<return_1_args_1>("FreeLibrary"),
    entry<return_1_args_1>("DisableThreadLibraryCalls"),
    entry<return_1_args_1>("HeapDestroy"),
    entry<return_1_args_1>("TlsFree"),
    entry<return_1_args_1>("ReleaseMutex"),
    entry<return_1_args_1>("SetEvent"),
    entry<return_1_args_1>("IsValidCodePage"),
    entry<return_1_args_1>("FlushFileBuffers"),
    entry<return_1_args_1>("SetCurrentDirectoryA"),
    entry<return_1_args_2>("SetEnvironmentVariableA"),
    entry<return_1_args_2>("SetPriorityClass"),
    entry<return_1_args_2>("SetThreadPriority"),
    entry<return_1_args_2>("SetConsoleCtrlHandler"),
    entry<return_1_args_2>("SetStdHandle"),
    entry<return_1_args_2>("Beep"),
    entry<return_1_args_2>("IsValidLocale"),
    entry<return_1_args_2>("SetFileAttributesA"),
    entry<return_1_args_3>("HeapCreate"),
    entry<return_1_args_3>("HeapValidate"),
    entry<return_1_args_3>("VirtualFree"),

    // Files, folders and drives.
    entry<create_file_a>("CreateFileA"),
    entry<create_file_w>("CreateFileW"),
    entry<close_handle>("CloseHandle"),
    entry<read_file>("ReadFile"),
    entry<write_file>("WriteFile"),
    entry<set_file_pointer>("SetFilePointer"),
    entry<get_file_size>("GetFileSize"),
    entry<get_file_information_by_handle>("GetFileInformationByHandle"),
    entry<set_end_of_file>("SetEndOfFile"),
    entry<get_file_attributes_a>("GetFileAttributesA"),
    entry<delete_file_a>("DeleteFileA"),
    entry<create_directory_a>("CreateDirectoryA"),
    entry<remove_directory_a>("RemoveDirectoryA"),
    entry<move_file_a>("MoveFileA"),
    entry<copy_file_a>("CopyFileA"),
    entry<find_first_file_a>("FindFirstFileA"),
    entry<find_next_file_a>("FindNextFileA"),
    entry<find_close>("FindClose"),
    entry<open_file>("OpenFile"),
    entry<get_current_directory_a>("GetCurrentDirectoryA"),
    entry<get_full_path_name_a>("GetFullPathNameA"),
    entry<lclose>("_lclose"),
    entry<llseek>("_llseek"),
    entry<lread>("_lread"),
    entry<lread>("_hread"),
    entry<get_file_type>("GetFileType"),
    entry<get_logical_drives>("GetLogicalDrives"),
    entry<get_drive_type_a>("GetDriveTypeA"),
    entry<get_volume_information_a>("GetVolumeInformationA"),
    entry<get_disk_free_space_a>("GetDiskFreeSpaceA"),

    // Memory.
    entry<heap_alloc>("HeapAlloc"),
    entry<heap_free>("HeapFree"),
    entry<heap_size>("HeapSize"),
    entry<heap_re_alloc>("HeapReAlloc"),
    entry<virtual_alloc>("VirtualAlloc"),
    entry<global_alloc>("GlobalAlloc"),
    entry<global_free>("GlobalFree"),
    entry<global_re_alloc>("GlobalReAlloc"),
    entry<global_unlock>("GlobalUnlock"),
    entry<tls_alloc>("TlsAlloc"),
    entry<tls_get_value>("TlsGetValue"),
    entry<tls_set_value>("TlsSetValue"),
    entry<interlocked_increment>("InterlockedIncrement"),
    entry<interlocked_decrement>("InterlockedDecrement"),

    // Process, modules and environment.
    entry<get_last_error>("GetLastError"),
    entry<set_last_error>("SetLastError"),
    entry<get_command_line_a>("GetCommandLineA"),
    entry<get_command_line_w>("GetCommandLineW"),
    entry<get_environment_strings>("GetEnvironmentStrings"),
    entry<get_environment_strings_w>("GetEnvironmentStringsW"),
    entry<get_startup_info_a>("GetStartupInfoA"),
    entry<get_module_handle_a>("GetModuleHandleA"),
    entry<get_module_file_name_a>("GetModuleFileNameA"),
    entry<load_library_a>("LoadLibraryA"),
    entry<get_proc_address>("GetProcAddress"),
    entry<create_mutex_a>("CreateMutexA"),
    entry<create_event_a>("CreateEventA"),
    entry<get_current_process>("GetCurrentProcess"),
    entry<get_current_thread>("GetCurrentThread"),
    entry<exit_process>("ExitProcess"),
    entry<terminate_process>("TerminateProcess"),
    entry<output_debug_string_a>("OutputDebugStringA"),

    // Time and system information.
    entry<get_version>("GetVersion"),
    entry<get_version_ex_a>("GetVersionExA"),
    entry<get_system_info>("GetSystemInfo"),
    entry<global_memory_status>("GlobalMemoryStatus"),
    entry<sleep>("Sleep"),
    entry<get_tick_count>("GetTickCount"),
    entry<get_system_time>("GetLocalTime"),
    entry<get_system_time>("GetSystemTime"),
    entry<get_time_zone_information>("GetTimeZoneInformation"),
    entry<file_time_to_local_file_time>("FileTimeToLocalFileTime"),
    entry<file_time_to_system_time>("FileTimeToSystemTime"),

    // Text, code pages and locale.
    entry<get_acp>("GetACP"),
    entry<get_oemcp>("GetOEMCP"),
    entry<get_user_default_lcid>("GetUserDefaultLCID"),
    entry<get_user_default_lcid>("GetSystemDefaultLangID"),
    entry<get_locale_info>("GetLocaleInfoA"),
    entry<get_locale_info>("GetLocaleInfoW"),
    entry<get_cp_info>("GetCPInfo"),
    entry<multi_byte_to_wide_char>("MultiByteToWideChar"),
    entry<wide_char_to_multi_byte>("WideCharToMultiByte"),
    entry<get_string_type_a>("GetStringTypeA"),
    entry<get_string_type_w>("GetStringTypeW"),
    entry<lc_map_string_a>("LCMapStringA"),
    entry<lc_map_string_w>("LCMapStringW"),
    entry<lstrlen_a>("lstrlenA"),
    entry<lstrcpy_a>("lstrcpyA"),
    entry<lstrcat_a>("lstrcatA"),
    entry<compare_string_a>("CompareStringA"),
};

} // namespace

// The span points at the static table, so it stays valid for the whole run and nothing is copied.
// The names in the rows are views of string literals and last just as long.
std::span<const ImportEntry> kernel32_imports() {
    return table;
}

// A linear scan from the first row. The cost grows with the table, so a caller that needs a
// handler often does better to keep the pointer than to ask again by name.
HostHandler match_kernel32_import(std::string_view name) {
    for (const auto& row : table) {
        // Length and bytes must both agree: "CreateFile" doesn't find "CreateFileA", and
        // "closehandle" doesn't find "CloseHandle".
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

} // namespace recomp
