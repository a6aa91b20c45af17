#pragma once

#include <string>

namespace recomp::sys {

// The system's message for a Windows error code, in UTF-8 without its line end; empty when the
// system has none.
std::string windows_error_message(unsigned long code);

// The message, or "error N" when the system has none.
std::string windows_error_text(unsigned long code);

} // namespace recomp::sys
