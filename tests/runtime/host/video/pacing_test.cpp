// Frame pacing on a clock that moves only when the test works or the host sleeps, so every wake
// instant is exact. The expected instants are worked out by hand from the display period P, the
// display's own period D, the last presentation and the last target.

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "host/video/video.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recomp {
namespace {

uint64_t fake_now = 0;
std::vector<uint64_t> fake_sleeps;
uint64_t fake_clock_now() {
    return fake_now;
}
void fake_clock_sleep(uint64_t nanoseconds) {
    fake_sleeps.push_back(nanoseconds);
    fake_now += nanoseconds;
}

constexpr uint64_t ms = 1'000'000;
constexpr uint64_t start = 1000 * ms;

// The display the fake SDL reports: none, or a mode with this refresh rate.
std::optional<float> display_rate;
SDL_DisplayMode display_mode{};
SDL_DisplayID fake_display_for_window(SDL_Window*) {
    return 1;
}
const SDL_DisplayMode* fake_current_mode(SDL_DisplayID) {
    if (!display_rate)
        return nullptr;
    display_mode.refresh_rate = *display_rate;
    return &display_mode;
}

std::unique_ptr<VideoState> fake_video(bool vsync) {
    auto video = std::make_unique<VideoState>();
    video->vsync = vsync;
    video->last_present = start;
    video->sdl.SDL_GetDisplayForWindow = fake_display_for_window;
    video->sdl.SDL_GetCurrentDisplayMode = fake_current_mode;
    return video;
}

class Pacing : public testing::Test {
protected:
    void SetUp() override {
        fake_now = start;
        fake_sleeps.clear();
        display_rate.reset();
        host = new_host_state("/games/velmar", HostClock{fake_clock_now, fake_clock_sleep});
        context.host = &host;
    }

    // Runs frames that each work this long before they flip; a frame is presented the moment
    // pacing lets it go. Answers the wake instants in milliseconds after the start.
    std::vector<double> run(const std::vector<double>& work_ms) {
        std::vector<double> wakes;
        for (double work : work_ms) {
            fake_now += static_cast<uint64_t>(std::llround(work * 1e6));
            pace_frame(context);
            wakes.push_back(static_cast<double>(fake_now - start) / 1e6);
            if (host.video)
                host.video->last_present = fake_now;
        }
        return wakes;
    }

    HostState host;
    CpuContext context;
};

TEST_F(Pacing, DisplayPeriodFallsBackWithoutAUsableRate) {
    auto video = fake_video(true);
    struct Case {
        std::optional<float> rate;
        double period_ms;
    };
    for (auto test_case :
         {Case{144.0f, 6.944444}, Case{60.0f, 16.666667}, Case{24.0f, 41.666667},
          Case{23.0f, 16.667}, Case{0.0f, 16.667},
          Case{std::numeric_limits<float>::quiet_NaN(), 16.667}, Case{std::nullopt, 16.667}}) {
        display_rate = test_case.rate;
        EXPECT_NEAR(static_cast<double>(display_frame_period(*video).count()) / 1e6,
                    test_case.period_ms, 0.000002)
            << (test_case.rate ? *test_case.rate : -1.0f);
    }
}

TEST_F(Pacing, FrameSequences) {
    struct Case {
        const char* name;
        std::optional<float> rate;
        bool video;
        bool vsync;
        std::optional<FramePacing> game_rate; // instants relative to the start
        std::vector<double> work_ms;
        std::vector<double> wakes_ms;
    };
    const uint64_t far_ahead = 10'000 * ms;
    for (const auto& test_case : {
             // A late frame; then half a refresh after the last presentation.
             Case{"144 Hz", 144.0f, true, true, std::nullopt, {20, 0}, {20, 23.472222}},
             // Faster than the display: 0.9 P after the last target.
             Case{"60 Hz, fast game",
                  60.0f,
                  true,
                  true,
                  std::nullopt,
                  {2, 2, 2},
                  {15.000001, 30.000002, 45.000003}},
             Case{"60 Hz, uneven game",
                  60.0f,
                  true,
                  true,
                  std::nullopt,
                  {5, 25, 9, 40},
                  {15.000001, 40.000001, 49.000001, 89.000001}},
             // The game's 30 fps counts until its deadline is 250 ms old.
             Case{"30 fps game rate",
                  std::nullopt,
                  false,
                  false,
                  FramePacing{33'333'333, 0},
                  {5, 5, 300, 0},
                  {33.333333, 66.666666, 366.666666, 383.333666}},
             Case{"60 fps limiter on 144 Hz",
                  144.0f,
                  true,
                  true,
                  FramePacing{16'666'667, far_ahead},
                  {1, 1},
                  {15.000001, 30.000002}},
             // Without vsync the last counted frame plus one display period.
             Case{"60 Hz, no vsync",
                  60.0f,
                  true,
                  false,
                  std::nullopt,
                  {2, 2},
                  {16.666668, 33.333336}},
             // Without a window: 16.667 ms from the last frame, the first from the start.
             Case{"no video state",
                  144.0f,
                  false,
                  false,
                  std::nullopt,
                  {2, 20, 1},
                  {16.667, 36.667, 53.334}},
         }) {
        SetUp();
        display_rate = test_case.rate;
        if (test_case.video)
            host.video = fake_video(test_case.vsync);
        if (test_case.game_rate)
            host.frame_pacing = FramePacing{test_case.game_rate->interval_ns,
                                            start + test_case.game_rate->deadline_ns};
        std::vector<double> wakes = run(test_case.work_ms);
        ASSERT_EQ(wakes.size(), test_case.wakes_ms.size());
        for (std::size_t i = 0; i < wakes.size(); ++i)
            EXPECT_NEAR(wakes[i], test_case.wakes_ms[i], 0.000002)
                << test_case.name << ", frame " << i;
        EXPECT_TRUE(host.frame_paced) << test_case.name;
    }
}

TEST_F(Pacing, ALateFrameDoesNotSleepAndSleepsAreAccounted) {
    run({2});
    ASSERT_EQ(fake_sleeps.size(), 1u);
    EXPECT_EQ(fake_sleeps[0], 16'667'000u - 2 * ms);
    EXPECT_NEAR(host.slept_seconds, 0.014667, 1e-9);
    EXPECT_EQ(host.ddraw.next_frame_due, start + 16'667'000);
    run({30});
    EXPECT_EQ(fake_sleeps.size(), 1u);
    EXPECT_NEAR(host.slept_seconds, 0.014667, 1e-9);
    EXPECT_EQ(host.ddraw.last_frame_time, fake_now);
}

TEST_F(Pacing, RecordsFrameTimesInTheRingAndTheScript) {
    host.video = fake_video(false);
    display_rate = 60.0f;
    host.script.steps = {"wait:10"};
    run({2, 30});
    ASSERT_EQ(host.video->frame_times.size(), 2u);
    EXPECT_NEAR(host.video->frame_times[0], 16.666668f, 1e-4);
    EXPECT_NEAR(host.video->frame_times[1], 30.0f, 1e-4);
    ASSERT_EQ(host.script.frame_intervals.size(), 2u);
    EXPECT_NEAR(host.script.frame_intervals[1], 30.0f, 1e-4);

    // Without steps the script keeps nothing; at its cap it keeps no more.
    host.script.steps.clear();
    run({30});
    EXPECT_EQ(host.script.frame_intervals.size(), 2u);
    host.script.steps = {"wait:10"};
    host.script.frame_intervals.resize(max_frame_intervals - 1);
    run({30, 30});
    EXPECT_EQ(host.script.frame_intervals.size(), max_frame_intervals);
}

TEST(FrameTimeRing, DropsTheOldestWhenFull) {
    VideoState video;
    for (int i = 0; i < 121; ++i)
        push_frame_time(video, static_cast<float>(i));
    ASSERT_EQ(video.frame_times.size(), 120u);
    EXPECT_EQ(video.frame_times[0], 1.0f);
    EXPECT_EQ(video.frame_times[119], 120.0f);
}

TEST_F(Pacing, TracesOnlyForExactlyFrames) {
    struct Case {
        std::optional<std::string> filter;
        std::string output;
    };
    for (const auto& test_case :
         {Case{"frames", "frame took 16.7 ms\n"}, Case{"frame", ""}, Case{"framesx", ""},
          Case{"xframes", ""}, Case{"", ""}, Case{std::nullopt, ""}}) {
        SetUp();
        context.trace_filter = test_case.filter;
        testing::internal::CaptureStdout();
        run({0});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), test_case.output)
            << test_case.filter.value_or("(unset)");
    }
}

// Until the game takes input, SDL's quit event is all that presentation hands on that counts.
bool quit_event(SDL_Event* event) {
    *event = SDL_Event{};
    event->type = SDL_EVENT_QUIT;
    return true;
}

TEST(PresentFrame, QuitsWithZeroOnSdlsQuitEvent) {
    HostState host = new_host_state("/games/velmar");
    CpuContext context;
    context.host = &host;
    present_frame(context); // no window: nothing at all
    host.video = std::make_unique<VideoState>();
    host.video->gl.emplace();
    host.video->sdl.SDL_PollEvent = quit_event;
    EXPECT_EXIT(present_frame(context), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace recomp
