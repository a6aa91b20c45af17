#pragma once

#include <cstdint>
#include <string_view>

namespace recomp {

struct CpuContext;

// Writes one whole line to standard output in a single write, so lines of the runtime's reports
// never mix with each other.
void print_line(std::string_view line);

// Guest bytes to standard output as UTF-8 text, in 64 KiB pieces, so that no count needs a host
// buffer of its size; a sequence cut between two pieces is joined before it is decoded.
void print_guest_bytes(CpuContext& context, uint32_t address, uint32_t count);

} // namespace recomp
