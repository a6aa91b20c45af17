#include "sys/fatal.h"

#include "sys/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace recomp::sys {

namespace {

std::atomic<FatalHandler> installed_handler{nullptr};
thread_local int exit_code_after_fatal = 101;
// Set while this thread's handler runs, so that a fatal error inside the report itself cannot
// recurse and still ends the thread's work.
thread_local bool reporting = false;

} // namespace

std::string FatalError::description() const {
    return fmt::format("{}:{}:{}\n{}", where.file_name(), where.line(), where.column(), message);
}

void set_fatal_handler(FatalHandler handler) {
    installed_handler.store(handler);
}

void set_fatal_exit_code_for_this_thread(int code) {
    exit_code_after_fatal = code;
}

void fatal_error(std::string message, std::source_location where) {
    FatalError error{std::move(message), where};
    auto handler = installed_handler.load();
    if (handler && !reporting) {
        reporting = true;
        handler(error);
    } else {
        std::fprintf(stderr, "%s\n", error.description().c_str());
    }
    exit_process(exit_code_after_fatal);
}

} // namespace recomp::sys
