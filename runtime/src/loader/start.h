#pragma once

#include "loader/profile.h"

// The runtime's entry: runs the game the profile describes, on the process's first thread.
namespace recomp {

// Returns only when the game has ended normally; every other outcome ends the process.
// argc and argv are main's; on Windows the arguments come from the wide command line instead.
void run_program(ProgramDescriptor const& program, int argc, char** argv);

} // namespace recomp
