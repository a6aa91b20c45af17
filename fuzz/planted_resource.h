// A main executable in guest memory whose one resource (type, name 1, English) holds the fuzz
// input, for the readers of menus, accelerators and dialog templates (resource_harness.cpp).
#pragma once

#include "cpu/context.h"

#include <cstddef>
#include <cstdint>

namespace recomp::fuzzing {

// Plants the input as the data of resource (type, 1) and answers the machine, made once; each
// input replaces the previous one's bytes and empties the menus, tables and dialogs. The data
// entry's size is the input's length, unless `claimed_size` is set and the length is 4 more than a
// multiple of 8: then the last four bytes are the size the entry claims, whatever lies there.
CpuContext& plant(uint32_t type, const uint8_t* data, std::size_t size, bool claimed_size = false);

} // namespace recomp::fuzzing
