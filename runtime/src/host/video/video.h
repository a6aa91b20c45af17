#pragma once

#include "host/video/video_state.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace recomp {

struct CpuContext;

// Opens the game window with the title and the 64 x 64 RGBA icon. None in headless runs
// (RECOMP_HEADLESS present) and when SDL3 can't be loaded; the window itself is not offered yet.
std::unique_ptr<VideoState> open_video(std::string_view title, std::span<const uint8_t> icon);

// Polls SDL events and presents when due. Without a video state there is nothing to do.
void present_frame(CpuContext& context);

} // namespace recomp
