/*
 * Passes the caller's source location on to fatal_error, so the report can name the handler that
 * gave up instead of this helper.
 */
#include "host/mod/handler.h"

#include "sys/fatal.h"

#include <fmt/format.h>

namespace recomp {

void missing_service(std::string_view what, std::source_location where) {
    sys::fatal_error(fmt::format("the runtime doesn't have {} yet", what), where);
}

} // namespace recomp
