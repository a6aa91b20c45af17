#include "sys/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace recomp::sys {

namespace {

std::atomic<FatalHandler> installed_handler{nullptr};
thread_local int exit_code_after_fatal = 101;

} // namespace

std::string FatalError::description() const {
    return fmt::format("{}:{}:{}\n{}", where.file_name(), where.line(), where.column(), message);
}

void set_fatal_handler(FatalHandler handler) { installed_handler.store(handler); }

void set_fatal_exit_code_for_this_thread(int code) { exit_code_after_fatal = code; }

void fatal_error(std::string message, std::source_location where) {
    FatalError error{std::move(message), where};
    if (auto handler = installed_handler.load()) {
        handler(error);
    } else {
        std::fprintf(stderr, "%s\n", error.description().c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code_after_fatal);
}

} // namespace recomp::sys
