// Opens the game window once with an icon of the length given as the argument and prints what
// open_video chose, for the back-end tests that need a process (and an SDL3) of their own.

#include "host/video/video.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    std::size_t icon_length = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
    std::vector<uint8_t> icon(icon_length);
    if (icon_length == 16384) {
        icon[0] = 11;
        icon[1] = 22;
        icon[16383] = 33;
    }
    auto video = recomp::open_video("Probe title", icon);
    if (!video) {
        std::printf("backend none\n");
        return 0;
    }
    std::printf("backend %s\nvsync %d\nfullscreen %d\nperiod %lld\n", video->gl ? "gl" : "renderer",
                video->vsync, video->fullscreen,
                static_cast<long long>(recomp::display_frame_period(*video).count()));
    return 0;
}
