// Shows one SDL3 message box on the main thread of a process that does nothing else, as the
// program does when start-up fails. Exits 0 when the box was shown and closed.

#include "support.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: show_message_box TITLE MESSAGE\n");
        return 2;
    }
    bool shown =
        sdl3_test::sdl3().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, argv[1], argv[2], nullptr);
    if (!shown)
        std::fprintf(stderr, "%s\n", sdl3_test::sdl3().SDL_GetError());
    return shown ? 0 : 1;
}
