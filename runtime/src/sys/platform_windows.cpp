/*
 * Carries out the same system calls on Windows, turning the runtime's UTF-8 into UTF-16 on the way
 * in and back on the way out. Failures become an empty optional or the text of GetLastError, which
 * has to be read before another call replaces it. A thread's body is handed over on the heap as a
 * function that the new thread frees. Sleeps use one waitable timer per thread and fall back on
 * Sleep with a raised scheduler resolution. Calls that fill a buffer run in loops that enlarge it
 * until the text fits.
 */
#include "sys/fatal.h"
#include "sys/platform.h"
#include "sys/windows_error.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <io.h>
#include <iostream>
#include <memory>

#include <windows.h>

#include <shellapi.h>
#include <timeapi.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Defined here for SDK headers that do not have the name yet.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace recomp::sys {

namespace {

std::wstring wide(std::string_view text) {
    auto utf16 = utf8_to_utf16(text);
    // wchar_t is 16 bits wide on Windows, so the UTF-16 units can be taken over one for one.
    return std::wstring(reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size());
}

std::string narrow(const wchar_t* text, std::size_t length) {
    // The length is passed along, so the text need not end in a zero.
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string error_text(DWORD code) {
    std::string text = windows_error_message(code);
    // The number is kept even when the system has no text for the code.
    return fmt::format("{} (error {})", text.empty() ? "unknown error" : text, code);
}

DWORD WINAPI run_thread_body(void* argument) {
    // Owns the function released by the starting thread and frees it when the body returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return 0;
}

// A high-resolution waitable timer sleeps to well under a millisecond; systems older than that
// timer get 1 ms scheduler ticks instead of the default 15.6 ms.
HANDLE this_thread_timer() {
    // Each thread has its own timer, so two sleeping threads cannot re-arm each other's. A failed
    // creation leaves null, which sends sleep_ns to its fallback.
    thread_local HANDLE timer = CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    return timer;
}

void raise_scheduler_resolution() {
    // A local static is initialised once even when several threads arrive together, so the period
    // is requested a single time.
    static bool raised = [] {
        timeBeginPeriod(1);
        return true;
    }();
    (void)raised;
}

std::optional<std::wstring> module_file_name(HMODULE module) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::nullopt;
        // A path that does not fit is cut and its length equals the buffer size, so only a smaller
        // length proves the path whole.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string windows_error_message(unsigned long code) {
    wchar_t* message = nullptr;
    // The system allocates the message and stores its address through the cast pointer. Ignoring
    // inserts leaves placeholders such as %1 in the text, since there are no arguments to fill
    // them.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length && message) {
        text = narrow(message, length);
        // System messages end in a line break, which would split the caller's sentence: "Access is
        // denied.\r\n" becomes "Access is denied."
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    // Pairs with the allocation made by FormatMessageW; freeing null does nothing.
    LocalFree(message);
    return text;
}

std::string windows_error_text(unsigned long code) {
    std::string text = windows_error_message(code);
    // Unlike error_text, this adds the number only when there is no message.
    return text.empty() ? "error " + std::to_string(code) : text;
}

std::string last_error_text() {
    return error_text(GetLastError());
}

std::vector<std::optional<std::string>> program_arguments(int, char**) {
    std::vector<std::optional<std::string>> arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    // A command line that cannot be split gives the same empty list as one without arguments.
    if (!list)
        return arguments;
    // Entry 0 is the program's own name.
    for (int i = 1; i < count; ++i) {
        std::u16string_view text(reinterpret_cast<const char16_t*>(list[i]), wcslen(list[i]));
        arguments.push_back(utf16_to_utf8_strict(text));
    }
    // The array and its texts are one block, so this single call frees both.
    LocalFree(list);
    return arguments;
}

std::optional<Library> load_library(const std::filesystem::path& path) {
    HMODULE module;
    if (path.has_parent_path()) {
        // A file named with its folder: that file, its own dependencies beside it or in the
        // system folders.
        auto absolute = std::filesystem::absolute(path);
        // Searching the library's own folder requires a full path, hence the absolute form above.
        module = LoadLibraryExW(absolute.c_str(), nullptr,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    } else {
        // Never from the current folder, where anyone could have put a file of that name.
        module = LoadLibraryExW(path.c_str(), nullptr,
                                LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (!module)
        return std::nullopt;
    return Library{module};
}

void* library_symbol(Library library, const char* name) {
    if (!library.native)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.native), name));
}

std::variant<Thread, std::string> Thread::start(std::size_t stack_size,
                                                std::function<void()> body) {
    auto body_copy = std::make_unique<std::function<void()>>(std::move(body));
    // Without the reservation flag the size would set only the memory committed at the start, and
    // the executable's default would still decide how far the stack can grow.
    HANDLE handle = CreateThread(nullptr, stack_size, run_thread_body, body_copy.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!handle)
        return last_error_text();
    // The thread frees the function from now on. On failure it stays with body_copy, which goes
    // only after the error text has been made.
    body_copy.release();
    Thread thread;
    // A HANDLE is already a pointer, so it is stored directly and nullptr means no thread.
    thread.m_native = handle;
    return thread;
}

void Thread::join() {
    if (!joinable())
        return;
    if (WaitForSingleObject(m_native, INFINITE) != WAIT_OBJECT_0)
        fatal_error(fmt::format("couldn't wait for a thread: {}", last_error_text()));
    CloseHandle(m_native);
    m_native = nullptr;
}

std::optional<std::string> start_detached_thread(std::function<void()> body) {
    auto body_copy = std::make_unique<std::function<void()>>(std::move(body));
    // A stack size of 0 asks for the executable's default.
    HANDLE handle = CreateThread(nullptr, 0, run_thread_body, body_copy.get(), 0, nullptr);
    if (!handle)
        return last_error_text();
    body_copy.release();
    // Closing the handle does not stop the thread; it only gives up the means to wait for it.
    CloseHandle(handle);
    return std::nullopt;
}

std::optional<std::size_t> current_thread_stack_size() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    if (high <= low)
        return std::nullopt;
    return static_cast<std::size_t>(high - low);
}

std::uint64_t monotonic_ns() {
    // The counter's frequency is fixed while the system runs, so it is asked for once.
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<std::uint64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
    // Whole seconds and the remainder are converted apart, because ticks times a billion would
    // overflow 64 bits after about half an hour at 10 MHz. With that frequency 25'000'000 ticks
    // give 2'000'000'000 plus 500'000'000 ns.
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

void sleep_ns(std::uint64_t nanoseconds) {
    if (nanoseconds == 0)
        return;
    if (HANDLE timer = this_thread_timer()) {
        // The time is rounded up so that the sleep is never asked to be shorter: 150 ns becomes 2
        // units, or 200 ns.
        LARGE_INTEGER due;
        // Negative: relative, in 100 ns units.
        due.QuadPart = -static_cast<LONGLONG>((nanoseconds + 99) / 100);
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(timer, INFINITE);
            return;
        }
    }
    // Reached when the timer could not be created or could not be set.
    raise_scheduler_resolution();
    auto deadline = monotonic_ns() + nanoseconds;
    // Rounded up to whole milliseconds, so 1'500'000 ns sleeps for 2. The loop below covers a
    // Sleep that returns before the deadline.
    Sleep(static_cast<DWORD>((nanoseconds + 999'999) / 1'000'000));
    while (monotonic_ns() < deadline)
        Sleep(1);
}

void sleep_until_ns(std::uint64_t deadline) {
    auto now = monotonic_ns();
    // The comparison also keeps the unsigned subtraction from wrapping when the deadline has
    // passed.
    if (deadline > now)
        sleep_ns(deadline - now);
}

void use_precise_sleeps() {}

std::optional<std::filesystem::path> executable_path() {
    auto name = module_file_name(nullptr);
    if (!name)
        return std::nullopt;
    return std::filesystem::path(*name);
}

// Opens the target and asks the system for the path of what was opened, which follows the links.
// An access of 0 is enough to query the path, and full sharing avoids conflicts with others who
// have the file open.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    // Folders open only with backup semantics.
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length;
    for (;;) {
        length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // On success the length leaves out the closing zero and is below the buffer size. A
        // failure gives 0, which also leaves the loop and is handled after the handle is closed.
        if (length < buffer.size())
            break;
        buffer.resize(length + 1);
    }
    CloseHandle(file);
    if (length == 0)
        return std::nullopt;
    buffer.resize(length);
    std::wstring_view text(buffer);
    // Tested before the shorter prefix, which also matches network paths. Dropping 8 characters
    // and putting two backslashes in front turns \\?\UNC\server\share into \\server\share.
    if (text.starts_with(L"\\\\?\\UNC\\"))
        return std::filesystem::path(L"\\\\" + std::wstring(text.substr(8)));
    // Dropping 4 characters turns \\?\C:\game into C:\game.
    if (text.starts_with(L"\\\\?\\"))
        return std::filesystem::path(std::wstring(text.substr(4)));
    return std::filesystem::path(std::wstring(text));
}

std::optional<std::string> get_environment(std::string_view name) {
    auto wide_name = wide(name);
    std::wstring buffer(256, L'\0');
    for (;;) {
        // A variable that is set but empty also gives length 0, and an old "not found" error left
        // in place would make it look unset.
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                               static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (length < buffer.size())
            return utf16_to_utf8_keeping_surrogates(
                std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
        // When the buffer is too small the length includes the closing zero. A value of 300 units
        // first answers 301, and the second call then fits with 300. The loop also covers a value
        // that grows between the calls.
        buffer.resize(length);
    }
}

std::optional<std::string> set_environment(std::string_view name, std::string_view value) {
    if (!SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str()))
        return last_error_text();
    return std::nullopt;
}

std::optional<std::string> unset_environment(std::string_view name) {
    // A null value removes the variable. One that was not there counts as removed, as it does on
    // Linux.
    if (!SetEnvironmentVariableW(wide(name).c_str(), nullptr) &&
        GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return last_error_text();
    return std::nullopt;
}

std::string backtrace_text() {
    void* frames[62];
    USHORT count = CaptureStackBackTrace(0, 62, frames, nullptr);
    std::string text;
    for (USHORT i = 0; i < count; ++i) {
        std::string line = fmt::format("#{} {}", i, frames[i]);
        HMODULE module = nullptr;
        // The flags make the call take the frame as an address instead of a module name and leave
        // the module's reference count alone, so there is nothing to release.
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(frames[i]), &module)) {
            if (auto name = module_file_name(module)) {
                // A module's handle is its load address, so the difference is the offset within
                // the module.
                auto offset = reinterpret_cast<std::uintptr_t>(frames[i]) -
                              reinterpret_cast<std::uintptr_t>(module);
                line += fmt::format(" {}+{:#x}", narrow(name->data(), name->size()), offset);
            }
        }
        text += line;
        text += '\n';
    }
    return text;
}

namespace {

// A handle the parent passed: a console, a pipe or a file. A program of the GUI subsystem that
// was given none has 0 there.
bool usable_handle(HANDLE handle) {
    // Tests null and INVALID_HANDLE_VALUE first, so GetFileType is asked only about a handle that
    // could be real.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void connect_standard_streams() {
    struct Stream {
        DWORD id;
        std::FILE* file;
    };
    const Stream streams[] = {{STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};
    bool missing = false;
    for (const Stream& stream : streams)
        missing = missing || !usable_handle(GetStdHandle(stream.id));
    // With both handles usable no console is attached; without a parent console the streams stay
    // as they are.
    if (!missing || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    for (const Stream& stream : streams) {
        // A stream the parent redirected is kept, so output piped to a file still goes there while
        // a missing error stream is reopened on the console.
        if (usable_handle(GetStdHandle(stream.id)))
            continue;
        if (!std::freopen("CONOUT$", "w", stream.file))
            continue;
        // For the code that writes through the handle rather than the C stream.
        auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream.file)));
        if (handle != INVALID_HANDLE_VALUE)
            SetStdHandle(stream.id, handle);
    }
}

void exit_process(int code) {
    // _Exit skips the usual flushing at exit, so text still buffered would be lost without these
    // calls.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace recomp::sys
