/*
 * Carries out the runtime's system calls on Linux through pthreads, the dynamic loader, the
 * monotonic clock and /proc. Failures come back as an empty optional or as text made from an errno
 * value, while a failed join ends the program. A thread's body travels as a function on the heap,
 * which the new thread owns once creation has succeeded. Both sleep functions end in one absolute
 * wait on the clock that monotonic_ns reads.
 */
#include "sys/fatal.h"
#include "sys/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace recomp::sys {

namespace {

std::string error_text(int code) {
    return fmt::format("{} (errno {})", std::strerror(code), code);
}

void* run_thread_body(void* argument) {
    // Takes over the function that the starting thread released, so it is freed here when the body
    // returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

timespec to_timespec(std::uint64_t nanoseconds) {
    timespec value{};
    // 1'500'000'000 ns becomes 1 s and 500'000'000 ns; the system refuses a tv_nsec of a full
    // second or more.
    value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return value;
}

} // namespace

std::string last_error_text() {
    return error_text(errno);
}

std::vector<std::optional<std::string>> program_arguments(int argc, char** argv) {
    std::vector<std::optional<std::string>> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view bytes(argv[i]);
        if (is_valid_utf8(bytes))
            arguments.emplace_back(std::string(bytes));
        else
            arguments.emplace_back(std::nullopt);
    }
    return arguments;
}

std::optional<Library> load_library(const std::filesystem::path& path) {
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
    // RTLD_LOCAL keeps the symbols from satisfying other libraries.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    return Library{handle};
}

void* library_symbol(Library library, const char* name) {
    // dlsym would take a null handle as a request to search the whole program.
    if (!library.native)
        return nullptr;
    return dlsym(library.native, name);
}

std::variant<Thread, std::string> Thread::start(std::size_t stack_size,
                                                std::function<void()> body) {
    pthread_attr_t attributes;
    // The pthread calls return their error code and need not set errno, so the result itself goes
    // to error_text.
    if (int result = pthread_attr_init(&attributes); result != 0)
        return error_text(result);
    auto body_copy = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t native;
    // A size the system refuses, such as one below its minimum, skips the creation and is reported
    // below.
    int result = pthread_attr_setstacksize(&attributes, stack_size);
    if (result == 0)
        result = pthread_create(&native, &attributes, run_thread_body, body_copy.get());
    pthread_attr_destroy(&attributes);
    if (result != 0)
        return error_text(result);
    // From here the new thread frees the function; on the failure path above body_copy still does.
    body_copy.release();
    Thread thread;
    // A pthread_t need not be a pointer, so it is boxed on the heap and nullptr can mean no
    // thread. join frees the box.
    thread.m_native = new pthread_t(native);
    return thread;
}

void Thread::join() {
    if (!joinable())
        return;
    auto* native = static_cast<pthread_t*>(m_native);
    if (int result = pthread_join(*native, nullptr); result != 0)
        fatal_error(fmt::format("couldn't wait for a thread: {}", error_text(result)));
    delete native;
    m_native = nullptr;
}

std::optional<std::string> start_detached_thread(std::function<void()> body) {
    auto body_copy = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t native;
    if (int result = pthread_create(&native, nullptr, run_thread_body, body_copy.get());
        result != 0)
        return error_text(result);
    // The running thread owns the function now; keeping it here would free it twice.
    body_copy.release();
    // Detaching a thread that was just started can't fail.
    pthread_detach(native);
    return std::nullopt;
}

std::optional<std::size_t> current_thread_stack_size() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return std::nullopt;
    void* low;
    std::size_t size;
    int result = pthread_attr_getstack(&attributes, &low, &size);
    // The attributes may hold memory of their own, so they are released before the result is
    // checked.
    pthread_attr_destroy(&attributes);
    if (result != 0)
        return std::nullopt;
    return size;
}

std::uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void sleep_ns(std::uint64_t nanoseconds) {
    auto now = monotonic_ns();
    // A sleep too long to have an end sleeps until the end of the clock rather than not at all.
    sleep_until_ns(nanoseconds > UINT64_MAX - now ? UINT64_MAX : now + nanoseconds);
}

void sleep_until_ns(std::uint64_t deadline) {
    // An absolute deadline makes a sleep cut short by a signal resume without drifting.
    timespec until = to_timespec(deadline);
    // Other results end the wait, since only an interrupted sleep is worth repeating.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void use_precise_sleeps() {
    // One microsecond; the call fails only for a value of 0, which this isn't.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
}

std::optional<std::filesystem::path> executable_path() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        // readlink cuts a long path without saying so. A length equal to the buffer may be a cut
        // one, so the buffer doubles and the link is read again.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    // With a null buffer realpath allocates the result, which is freed once copied.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::filesystem::path result(resolved);
    std::free(resolved);
    return result;
}

std::optional<std::string> get_environment(std::string_view name) {
    // A string_view need not end in a zero byte, so the name is copied into a string first.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> set_environment(std::string_view name, std::string_view value) {
    if (setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0)
        return last_error_text();
    return std::nullopt;
}

std::optional<std::string> unset_environment(std::string_view name) {
    if (unsetenv(std::string(name).c_str()) != 0)
        return last_error_text();
    return std::nullopt;
}

std::string backtrace_text() {
    void* frames[128];
    int count = ::backtrace(frames, 128);
    char** symbols = backtrace_symbols(frames, count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        std::string line = fmt::format("#{} {}", i, frames[i]);
        // A frame in a known module gives its file and the offset from its load address; otherwise
        // the line falls back on the text from backtrace_symbols.
        if (dladdr(frames[i], &info) && info.dli_fname) {
            auto offset = reinterpret_cast<std::uintptr_t>(frames[i]) -
                          reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            line += fmt::format(" {}+{:#x}", info.dli_fname, offset);
            if (info.dli_sname) {
                int status = 0;
                char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                // A plain C name does not demangle and is printed as it stands.
                line += fmt::format(" {}", status == 0 && readable ? readable : info.dli_sname);
                std::free(readable);
            }
        } else if (symbols) {
            line += fmt::format(" {}", symbols[i]);
        }
        text += line;
        text += '\n';
    }
    // The texts share one allocation with the array, so one free releases them all.
    std::free(symbols);
    return text;
}

void connect_standard_streams() {}

void exit_process(int code) {
    // _Exit flushes nothing itself; cout goes first because its text may pass through stdout.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace recomp::sys
