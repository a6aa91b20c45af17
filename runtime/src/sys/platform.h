#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The operating system as the rest of the runtime sees it. Errors that a caller can act on come
// back as the system's own error text.
namespace recomp::sys {

// The text of the system's last error on this thread (errno, or GetLastError on Windows).
std::string last_error_text();

// ---- Program arguments

// The program's arguments after its own name, as UTF-8. An argument that is not valid text (bytes
// that are not UTF-8 on Linux, an unpaired surrogate on Windows) is none, so that start-up can
// refuse it. On Linux the texts are argv's bytes as the system gives them; on Windows argc and
// argv are not used: the arguments come from the UTF-16 command line.
std::vector<std::optional<std::string>> program_arguments(int argc, char** argv);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// ---- Libraries

// A loaded dynamic library. Libraries are never unloaded.
struct Library {
    void* native{nullptr};
    bool operator==(const Library&) const = default;
};

// Loads a library by path or file name; none when it is missing or cannot be loaded. On Windows a
// bare file name is searched for only in the application's folder and the system folders, and a
// path with folders loads that file (its own dependencies from its folder and the system folders).
std::optional<Library> load_library(const std::filesystem::path& path);

// The address of an exported symbol found by its exact name, or nullptr when there is none.
void* library_symbol(Library library, const char* name);

// ---- Threads

// A thread of the system's own, with a stack of the size asked for (std::thread cannot set one).
// Join it before it is destroyed; destroying a thread that still runs is a fatal error.
class Thread {
public:
    Thread() = default;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();

    // Starts body on a new thread with stack_size bytes of stack; the system's error text when
    // the thread cannot be started.
    static std::variant<Thread, std::string> start(std::size_t stack_size,
                                                   std::function<void()> body);

    // Waits for the thread to end.
    void join();
    bool joinable() const { return m_native != nullptr; }

private:
    void* m_native{nullptr};
};

// Starts body on a new thread with the system's default stack that nothing waits for: the
// thread's handle is let go at once and the thread runs until body returns or the process ends.
// The system's error text when the thread cannot be started.
std::optional<std::string> start_detached_thread(std::function<void()> body);

// The usable size of the calling thread's stack in bytes, or none when the system can't tell.
std::optional<std::size_t> current_thread_stack_size();

// ---- Time

// Nanoseconds on a monotonic clock that never goes back; its epoch is arbitrary.
std::uint64_t monotonic_ns();

// Sleeps the calling thread for at least the given time, as precisely as the system allows
// (about a millisecond's worth of sleeps on Windows are 1 ms each, not a scheduler tick).
void sleep_ns(std::uint64_t nanoseconds);

// Sleeps until monotonic_ns() reaches deadline; returns at once when it has passed.
void sleep_until_ns(std::uint64_t deadline);

// Lets the calling thread's sleeps end within a microsecond of their deadline: Linux lets a sleep
// overshoot by 50 microseconds by default, longer than a simulated horizontal retrace. Windows
// already sleeps on a high-resolution timer.
void use_precise_sleeps();

// ---- Paths and environment

// The full path of the running executable, or none when the system won't tell.
std::optional<std::filesystem::path> executable_path();

// The absolute path with every link resolved, of an existing file or folder; none when it does
// not exist or cannot be resolved. On Windows the final path without its "\\?\" prefix.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// An environment variable's value, or none when it is not set. On Linux the bytes as the system
// holds them; on Windows UTF-8, with an unpaired surrogate kept as bytes that aren't valid UTF-8,
// so that callers who check is_valid_utf8 treat invalid text alike on both systems.
std::optional<std::string> get_environment(std::string_view name);

// Sets or replaces a variable, empty values included; the system's error text on failure.
std::optional<std::string> set_environment(std::string_view name, std::string_view value);

// Removes a variable; the system's error text on failure.
std::optional<std::string> unset_environment(std::string_view name);

// ---- Diagnostics and exit

// Gives standard output and error somewhere to go, first thing at start. The Windows program is
// built for the GUI subsystem, so no console window opens beside the game: handles the parent
// passed (a pipe or a file) stay in use; without them the streams go to the parent's console when
// it has one, else nowhere. Nothing to do on Linux.
void connect_standard_streams();

// The calling thread's backtrace, one frame a line ("#N address module+offset symbol").
std::string backtrace_text();

// Ends the process at once with the code, after flushing standard output and standard error.
// No destructors or exit handlers run: other threads may still be using what they would free.
[[noreturn]] void exit_process(int code);

// ---- Text conversion for the Windows implementation

// UTF-8 to UTF-16 and back; invalid input becomes U+FFFD. Used where the system speaks UTF-16.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// None when text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);
// An unpaired surrogate becomes its own three-byte form, which is_valid_utf8 refuses.
std::string utf16_to_utf8_keeping_surrogates(std::u16string_view text);

// Unicode White_Space: the characters that separate words in the texts people set.
bool is_white_space(char32_t c);

// The pieces of UTF-8 text between runs of white space; a malformed byte is part of a piece.
std::vector<std::string_view> split_at_white_space(std::string_view text);

} // namespace recomp::sys
