/*
 * Reports an error on standard error first, then in an SDL message box if the library loads.
 */
#include "host/video/error_box.h"

#include "sys/sdl3.h"
#include "sys/sdl3_abi.h"

#include <cstdio>
#include <fmt/format.h>
#include <string>

namespace recomp {

void show_error_box(std::string_view title, std::string_view message) {
    std::string line = fmt::format("{}\n", message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    // Flushed before the box opens, since the box holds up the program until it is closed.
    std::fflush(stderr);

    auto sdl3 = sys::load_sdl3();
    if (!sdl3)
        return;
    auto* show =
        sys::sdl3_function<bool(SDL_MessageBoxFlags, char const*, char const*, SDL_Window*)>(
            *sdl3, "SDL_ShowSimpleMessageBox");
    // A string_view need not end in a null character, which the C function requires.
    std::string title_text(title);
    std::string message_text(message);
    show(SDL_MESSAGEBOX_ERROR, title_text.c_str(), message_text.c_str(), nullptr);
}

} // namespace recomp
