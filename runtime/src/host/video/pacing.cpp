/*
 * Holds the game to a steady frame rate and shows how well that works. pace_frame picks a frame
 * period from the display or from the game's own limiter, sleeps until the target time, then
 * measures the whole frame including the sleep. The measured times go into the video state's ring,
 * which draw_stats_overlay turns into a bar graph with averages. The target and the wake-up time
 * are kept in the DirectDraw state, since the next call computes its own target from them.
 */
#include "host/video/video.h"

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "host/script/script_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <string>

namespace recomp {

namespace {

// About 60 frames per second, used when there is no window or the display reports no usable rate.
constexpr uint64_t fallback_period_ns = 16'667'000;
// The game's own rate counts only while its limiter's deadline is this fresh.
constexpr uint64_t game_rate_freshness_ns = 250'000'000;
constexpr float lowest_display_rate = 24.0f;

// Unsigned times would wrap to a huge value if b were later than a. Here the difference becomes 0.
uint64_t saturating_sub(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

// The duration scaled by a factor, in 32-bit float seconds.
uint64_t scaled(uint64_t duration_ns, float factor) {
    // Whole seconds and the remainder are converted apart, so the remainder keeps its precision
    // before the two are added.
    float seconds = static_cast<float>(duration_ns / 1'000'000'000) +
                    static_cast<float>(duration_ns % 1'000'000'000) / 1e9f;
    float product = seconds * factor;
    return static_cast<uint64_t>(std::llround(static_cast<double>(product) * 1e9));
}

} // namespace

std::chrono::nanoseconds display_frame_period(const VideoState& video) {
    SDL_DisplayID display = video.sdl.SDL_GetDisplayForWindow(video.window);
    const SDL_DisplayMode* mode = video.sdl.SDL_GetCurrentDisplayMode(display);
    // A NaN rate fails the comparison too.
    if (!mode || !(mode->refresh_rate >= lowest_display_rate))
        return std::chrono::nanoseconds(fallback_period_ns);
    // A 60 Hz mode gives about 16.667 ms and a 144 Hz mode about 6.944 ms.
    float seconds = 1.0f / mode->refresh_rate;
    return std::chrono::nanoseconds(std::llround(static_cast<double>(seconds) * 1e9));
}

void push_frame_time(VideoState& video, float ms) {
    video.frame_times.push(ms);
}

// Called once per game frame. Without a window it still paces, using the fallback period and the
// time of the last frame.
void pace_frame(CpuContext& context) {
    HostState& host = *context.host;
    DirectDrawState& ddraw = host.ddraw;
    VideoState* video = host.video.get();

    uint64_t display_period = fallback_period_ns;
    uint64_t anchor = ddraw.last_frame_time;
    bool vsync = false;
    if (video) {
        display_period = static_cast<uint64_t>(display_frame_period(*video).count());
        anchor = video->last_present;
        vsync = video->vsync;
    }
    uint64_t period = display_period;
    uint64_t now = host.clock.now_ns();
    // A deadline still in the future gives a difference of 0 and so counts as fresh. Once the
    // limiter has been silent for 250 ms the display's period applies again.
    if (host.frame_pacing && host.frame_pacing->interval_ns > 0 &&
        saturating_sub(now, host.frame_pacing->deadline_ns) < game_rate_freshness_ns)
        period = host.frame_pacing->interval_ns;
    host.frame_paced = true;

    uint64_t target = 0;
    if (vsync) {
        // Wake half a refresh before the display is due, but never run ahead of the game's pace.
        uint64_t early = anchor + saturating_sub(period, display_period / 2);
        // With a 33.3 ms game period on a 60 Hz display, early is the last present plus 25 ms and
        // steady is the previous target plus 30 ms. The later one wins, so quick presents cannot
        // pull frames closer together than nine tenths of a period.
        uint64_t steady = ddraw.next_frame_due + scaled(period, 0.9f);
        target = std::max(early, steady);
    } else {
        target = ddraw.last_frame_time + period;
    }

    if (now < target)
        accounted_sleep(host, std::chrono::nanoseconds(target - now));
    // This stores the planned time, not the actual wake-up, so oversleeping does not push the
    // steady schedule back.
    ddraw.next_frame_due = target;

    // The clock is read again because the sleep may have run past the target.
    now = host.clock.now_ns();
    uint64_t frame_ns = saturating_sub(now, ddraw.last_frame_time);
    ddraw.last_frame_time = now;
    double frame_ms = static_cast<double>(frame_ns) / 1e6;

    if (context.trace_filter == "frames") {
        std::string line = fmt::format("frame took {:.1f} ms\n", frame_ms);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    // Intervals are collected for scripted runs, up to a fixed number, so a long run cannot grow
    // the list without limit.
    if (!host.script.steps.empty() && host.script.frame_intervals.size() < max_frame_intervals)
        host.script.frame_intervals.push_back(static_cast<float>(frame_ms));
    if (video)
        push_frame_time(*video, static_cast<float>(frame_ms));
}

void draw_stats_overlay(VideoState& video) {
    const auto& sdl = video.sdl;
    SDL_Renderer* renderer = video.renderer;
    const FrameTimeRing& times = video.frame_times;

    float sum = 0.0f;
    float longest = 0.0f;
    for (std::size_t i = 0; i < times.size(); ++i) {
        sum += times[i];
        longest = std::max(longest, times[i]);
    }
    // An empty ring divides by 1 and gives an average of 0. The 0.1 ms floor below then caps the
    // rate at 10000 FPS instead of dividing by zero.
    float average = sum / static_cast<float>(std::max<std::size_t>(times.size(), 1));
    float fps = 1000.0f / std::max(average, 0.1f);
    std::string rate = fmt::format("{:.0f} FPS {:.1f} ms max {:.0f}", fps, average, longest);
    std::string display = fmt::format("display {:.1f} ms", video.present_ms_average);

    sdl.SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    sdl.SDL_SetRenderDrawColor(renderer, 0, 0, 0, 225);
    SDL_FRect panel{2, 2, 176, 78};
    sdl.SDL_RenderFillRect(renderer, &panel);

    // Up to 36.3 ms a bar is green, which leaves a 30 FPS frame 3 ms of slack. Up to 50 ms it is
    // yellow, beyond that red.
    for (std::size_t i = 0; i < times.size(); ++i) {
        float ms = times[i];
        if (ms <= 36.333332f)
            sdl.SDL_SetRenderDrawColor(renderer, 60, 220, 60, 255);
        else if (ms <= 50.0f)
            sdl.SDL_SetRenderDrawColor(renderer, 240, 200, 60, 255);
        else
            sdl.SDL_SetRenderDrawColor(renderer, 240, 50, 60, 255);
        float x = 4.0f + static_cast<float>(i);
        // Bars rise from y = 78 by one pixel per millisecond and stop at 50. The marks below use
        // the same scale: 78 - 16.667 = 61.333 and 78 - 33.333 = 44.667.
        sdl.SDL_RenderLine(renderer, x, 78.0f, x, 78.0f - std::min(ms, 50.0f));
    }

    // The 16.667 ms and 33.333 ms marks.
    sdl.SDL_SetRenderDrawColor(renderer, 255, 255, 255, 110);
    sdl.SDL_RenderLine(renderer, 4.0f, 61.333336f, 124.0f, 61.333336f);
    sdl.SDL_RenderLine(renderer, 4.0f, 44.666668f, 124.0f, 44.666668f);

    sdl.SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    sdl.SDL_RenderDebugText(renderer, 4.0f, 4.0f, rate.c_str());
    sdl.SDL_RenderDebugText(renderer, 4.0f, 15.0f, display.c_str());
    // Blending is switched off again so that later drawing with this renderer replaces pixels
    // instead of mixing with them.
    sdl.SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
}

} // namespace recomp
