#pragma once

#include <string_view>

namespace recomp {

// Writes the message and a line feed to standard error, then, when SDL3 loads, shows it in an
// error message box with the title and waits until the player closes it.
void show_error_box(std::string_view title, std::string_view message);

} // namespace recomp
