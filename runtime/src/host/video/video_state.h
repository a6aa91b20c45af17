#pragma once

#include <cstdint>

namespace recomp {

// The open window's back end and its presentation bookkeeping; the HostState holds none until a
// window is opened.
struct VideoState {};

// A frame-pacing request: the frame interval and the next deadline, in nanoseconds on the
// monotonic clock.
struct FramePacing {
    uint64_t interval_ns = 0;
    uint64_t deadline_ns = 0;
};

struct ScreenSize {
    uint32_t width = 640;
    uint32_t height = 480;
};

} // namespace recomp
