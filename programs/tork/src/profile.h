#pragma once

#include "loader/profile.h"

namespace velmar {

// This game's profile: the one record the runtime is started with.
extern recomp::ProgramDescriptor const program;

} // namespace velmar
