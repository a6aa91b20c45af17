#pragma once

#include <string_view>

namespace recomp {

// Writes one whole line to standard output in a single write, so lines of the runtime's reports
// never mix with each other.
void print_line(std::string_view line);

} // namespace recomp
