#pragma once

#include <source_location>
#include <string>

namespace recomp::sys {

// A situation the system cannot continue from, with the place in the source that raised it.
struct FatalError {
    std::string message;
    std::source_location where;

    // "file:line:column", a line feed, then the message.
    std::string description() const;
};

using FatalHandler = void (*)(const FatalError&);

// The one way every part of the system stops on a fatal error. The installed handler (the crash
// report) runs on the failing thread first; then the process ends with the thread's exit code.
[[noreturn]] void fatal_error(std::string message,
                              std::source_location where = std::source_location::current());

// Installs the process-wide handler; before one is installed the text goes to standard error.
void set_fatal_handler(FatalHandler handler);

// The exit code after a fatal error on the calling thread: 101 unless the thread set another
// (the game thread sets 1).
void set_fatal_exit_code_for_this_thread(int code);

} // namespace recomp::sys
