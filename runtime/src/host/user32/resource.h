#pragma once

#include "cpu/context.h"

#include <cstdint>
#include <optional>

namespace recomp {

inline constexpr uint32_t rt_menu = 4;
inline constexpr uint32_t rt_dialog = 5;
inline constexpr uint32_t rt_accelerator = 9;

// Where a resource's data lies in guest memory.
struct ResourceData {
    uint32_t address = 0;
    uint32_t size = 0;
};

// The resource (type, name) of the main executable, in English when that language is there, else
// in the first language listed. Names are compared as numbers, so a name given as a pointer to a
// string finds nothing. None as well when the data doesn't lie whole inside the image.
std::optional<ResourceData> find_resource(CpuContext& context, uint32_t type, uint32_t name);

} // namespace recomp
