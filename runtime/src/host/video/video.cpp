#include "host/video/video.h"

#include "sys/fatal.h"
#include "sys/platform.h"
#include "sys/sdl3.h"

namespace recomp {

std::unique_ptr<VideoState> open_video(std::string_view, std::span<const uint8_t>) {
    if (sys::get_environment("RECOMP_HEADLESS") || !sys::load_sdl3())
        return nullptr;
    sys::fatal_error("the runtime doesn't have the game window yet");
}

void present_frame(CpuContext&) {}

} // namespace recomp
