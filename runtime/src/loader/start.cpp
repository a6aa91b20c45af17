#include "loader/start.h"

#include "sys/fatal.h"

#include <fmt/format.h>

namespace recomp {

void run_program(ProgramDescriptor const&, int, char**)
{
    sys::fatal_error(fmt::format("the runtime doesn't have {} yet", "the game start"));
}

} // namespace recomp
