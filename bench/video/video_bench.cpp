// Frame presentation in both back ends against the same SDL and OpenGL calls made bare, and frame
// pacing on the real clock against sleeping to absolute deadlines. Everything draws on SDL's
// offscreen driver (Mesa's llvmpipe through EGL) through the SDL3 stand-in.

#include "bench/support/check.h"
#include "bench/video/standin.h"
#include "cpu/context.h"
#include "cpu/translated.h"
#include "host/mod/host_state.h"
#include "host/mod/imports.h"
#include "host/video/video.h"
#include "sys/guest_memory.h"
#include "sys/platform.h"
#include "sys/sdl3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

namespace recomp {
namespace {

using bench::at_most;
using bench::check_result;
using bench::Measure;
using bench::no_target;

// Going through standin_sdl3 makes the first lookup set the driver environment and load the
// library, so both are in place before an SDL call can run.
sys::Library sdl3() {
    return bench_video::standin_sdl3();
}

// BENCH_SDL(SDL_Init) becomes sdl3_function<std::remove_pointer_t<SDL_Init_fn>>(sdl3(),
// "SDL_Init"), so type and symbol name come from one token. Each use looks the symbol up again,
// which is why the timed loops call through stored pointers instead.
#define BENCH_SDL(name) sys::sdl3_function<std::remove_pointer_t<name##_fn>>(sdl3(), #name)

// The list macro applies BENCH_LOOKUP to its names, so the table follows the list with no second
// copy of the names here. It must run before anything calls through video.sdl.
void fill_sdl_table(VideoState& video) {
#define BENCH_LOOKUP(name) video.sdl.name = BENCH_SDL(name);
    RECOMP_VIDEO_SDL_FUNCTIONS(BENCH_LOOKUP)
#undef BENCH_LOOKUP
}

// The OpenGL back end as open_video builds it, on a window of this size with its own context.
std::unique_ptr<VideoState> gl_video(int width, int height) {
    // The video subsystem has to be up before the GL attributes are set and the window is made.
    if (!BENCH_SDL(SDL_Init)(SDL_INIT_VIDEO))
        return nullptr;
    auto set_attribute = BENCH_SDL(SDL_GL_SetAttribute);
    // SDL applies these attributes to windows and contexts made afterwards, so they come before
    // SDL_CreateWindow.
    set_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    set_attribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    auto video = std::make_unique<VideoState>();
    video->window = BENCH_SDL(SDL_CreateWindow)("video bench", width, height,
                                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // SDL_GL_CreateContext also makes the new context current on this thread. The function
    // loading, the program and the textures below all depend on that.
    if (!video->window || !BENCH_SDL(SDL_GL_CreateContext)(video->window))
        return nullptr;
    auto functions = load_gl_functions(BENCH_SDL(SDL_GL_GetProcAddress));
    if (!functions)
        return nullptr;
    GlBackend& gl = video->gl.emplace();
    gl.functions = *functions;
    auto program = create_picture_program(gl.functions);
    // The variant holds something other than a PictureProgram when the program could not be built;
    // that ends the setup like a missing context.
    if (!std::holds_alternative<PictureProgram>(program))
        return nullptr;
    gl.program = std::get<PictureProgram>(program);
    // On a little-endian machine ABGR8888 lies in memory as R, G, B, A, the order that GL_RGBA
    // with GL_UNSIGNED_BYTE reads. The software renderer draws into this surface on the CPU.
    gl.overlay_surface = BENCH_SDL(SDL_CreateSurface)(1920, 1440, SDL_PIXELFORMAT_ABGR8888);
    video->renderer = BENCH_SDL(SDL_CreateSoftwareRenderer)(gl.overlay_surface);
    // At a scale of 3, drawing coordinates of 640x480 cover the whole 1920x1440 surface.
    BENCH_SDL(SDL_SetRenderScale)(video->renderer, 3.0f, 3.0f);
    gl.frame_texture = create_texture(gl.functions, GL_LINEAR);
    gl.overlay_texture = create_texture(gl.functions, GL_LINEAR);
    // These pointers are kept in the back end so that a presented frame needs no symbol lookup.
    gl.swap_window = BENCH_SDL(SDL_GL_SwapWindow);
    gl.get_window_size = BENCH_SDL(SDL_GetWindowSize);
    gl.get_window_size_in_pixels = BENCH_SDL(SDL_GetWindowSizeInPixels);
    gl.flush_renderer = BENCH_SDL(SDL_FlushRenderer);
    fill_sdl_table(*video);
    return video;
}

// In RGB565 the top five bits are red: 0xF800 is red 31, green 0, blue 0.
constexpr uint16_t frame_colour = 0xF800;

// Built once, on a call made during setup, so filling 307,200 pixels stays out of the timed loops.
// The vector never changes, so pointers into it stay valid for the whole run.
const std::vector<uint16_t>& frame() {
    static const std::vector<uint16_t> pixels(640 * 480, frame_colour);
    return pixels;
}

// The colour at the window's centre, read back after the timed loop.
std::array<uint8_t, 3> centre_colour(const VideoState& video, int width, int height) {
    std::array<uint8_t, 3> rgb{};
    const GlFunctions& gl = video.gl->functions;
    // Rows are packed without padding, which fits the three-byte array that receives one RGB
    // pixel.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(width / 2, height / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// Full red in five bits, 31 of 31, becomes 255 of 255 in eight, so the check can ask for exact
// equality.
constexpr std::array<uint8_t, 3> red{255, 0, 0};

// Keeps the window at 4:3 like the 640x480 picture: 640 gives 480 and 1920 gives 1440. The picture
// then covers the window without bars.
int window_height(int width) {
    return width * 3 / 4;
}

void BM_GlPresent_Runtime(benchmark::State& state) {
    int width = static_cast<int>(state.range(0)), height = window_height(width);
    auto video = gl_video(width, height);
    if (!video) {
        state.SkipWithError("no OpenGL 3.3 core context");
        // The return is needed as well as the skip, because the code below dereferences video.
        return;
    }
    GlPicture picture = GlPixelPicture{640, 480, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, frame().data()};
    // The first upload sizes the texture, as the anchor's does before its loop.
    present_gl_frame(*video, picture, Overlay::Off);
    for (auto _ : state)
        present_gl_frame(*video, picture, Overlay::Off);
    // The read-back stands after the loop, so it is not timed; it shows that the frames really
    // reached the framebuffer and were not skipped.
    check_result(state, "the centre pixel", centre_colour(*video, width, height), red);
}

// The same frame with the calls made bare: replace the texture's pixels, draw, swap.
void bare_gl_frame(VideoState& video, int width, int height) {
    // The swap is left to the caller, because the overlay benchmark blends a second picture on top
    // before the buffers are exchanged.
    GlBackend& backend = *video.gl;
    const GlFunctions& gl = backend.functions;
    gl.glBindTexture(GL_TEXTURE_2D, backend.frame_texture);
    // This replaces pixels in storage that must already exist at 640x480, so prepare_bare_texture
    // has to run first. Without it OpenGL reports an error and the texture stays empty.
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 640, 480, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                       frame().data());
    gl.glViewport(0, 0, width, height);
    // The clear takes in the whole window, so areas that the letterboxed picture would leave
    // uncovered are black and not left from an older frame.
    gl.glClear(GL_COLOR_BUFFER_BIT);
    GlRect view = letterbox_rect(width, height, 640, 480);
    gl.glViewport(view.x, view.y, view.width, view.height);
    draw_picture(backend.program, gl, backend.frame_texture, Turn::Yes, ColorKey::Off);
}

// Allocates the texture's storage once, so that the timed frames only replace its contents. A row
// is 640 * 2 = 1280 bytes, a multiple of four, so OpenGL's default row alignment fits.
void prepare_bare_texture(VideoState& video) {
    const GlFunctions& gl = video.gl->functions;
    gl.glBindTexture(GL_TEXTURE_2D, video.gl->frame_texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 640, 480, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                    frame().data());
}

void BM_GlPresent_Bare(benchmark::State& state) {
    int width = static_cast<int>(state.range(0)), height = window_height(width);
    auto video = gl_video(width, height);
    if (!video) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    prepare_bare_texture(*video);
    for (auto _ : state) {
        bare_gl_frame(*video, width, height);
        video->gl->swap_window(video->window);
    }
    check_result(state, "the centre pixel", centre_colour(*video, width, height), red);
}

void BM_GlPresentOverlay_Runtime(benchmark::State& state) {
    int width = static_cast<int>(state.range(0)), height = window_height(width);
    auto video = gl_video(width, height);
    if (!video) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    // Pushes the values 0 to 59 twice, so the statistics have a varied history to draw before the
    // timing starts.
    for (int i = 0; i < 120; ++i)
        push_frame_time(*video, static_cast<float>(i % 60));
    GlPicture picture = GlPixelPicture{640, 480, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, frame().data()};
    // One presentation with the overlay on comes before the loop, so first-time work on either
    // texture is not timed.
    present_gl_frame(*video, picture, Overlay::On);
    for (auto _ : state) {
        // What presentation does while the stats are shown.
        video->sdl.SDL_SetRenderDrawColor(video->renderer, 0, 0, 0, 0);
        video->sdl.SDL_RenderClear(video->renderer);
        draw_stats_overlay(*video);
        present_gl_frame(*video, picture, Overlay::On);
    }
    // The centre stays red only while the overlay is transparent there, so this also checks that
    // the statistics leave the middle of the picture free.
    check_result(state, "the centre pixel", centre_colour(*video, width, height), red);
}

void BM_GlPresentOverlay_Bare(benchmark::State& state) {
    int width = static_cast<int>(state.range(0)), height = window_height(width);
    auto video = gl_video(width, height);
    if (!video) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    prepare_bare_texture(*video);
    // All 11,059,200 bytes are zero, a fully transparent overlay. The upload moves the same number
    // of bytes whatever they hold.
    std::vector<uint8_t> overlay(1920 * 1440 * 4, 0);
    GlBackend& backend = *video->gl;
    const GlFunctions& gl = backend.functions;
    gl.glBindTexture(GL_TEXTURE_2D, backend.overlay_texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1920, 1440, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    overlay.data());
    for (auto _ : state) {
        bare_gl_frame(*video, width, height);
        // bare_gl_frame leaves the frame texture bound; without this bind the overlay's upload
        // would go to that texture.
        gl.glBindTexture(GL_TEXTURE_2D, backend.overlay_texture);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1920, 1440, GL_RGBA, GL_UNSIGNED_BYTE,
                           overlay.data());
        gl.glEnable(GL_BLEND);
        // The result is source + destination * (1 - source alpha), the form for premultiplied
        // colours. With an all-zero overlay the red is 0 + 255 * 1 = 255, so the frame shows
        // through unchanged.
        gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        draw_picture(backend.program, gl, backend.overlay_texture, Turn::Yes, ColorKey::Off);
        // Blending is context state and would otherwise still be on when the next round draws its
        // opaque frame.
        gl.glDisable(GL_BLEND);
        backend.swap_window(video->window);
    }
    check_result(state, "the centre pixel", centre_colour(*video, width, height), red);
}

// Wall-clock time is used because llvmpipe rasterises on worker threads, whose work the CPU time
// of this thread leaves out. The arguments are window widths.
BENCHMARK(BM_GlPresent_Runtime)->Arg(640)->Arg(1920)->UseRealTime();
BENCHMARK(BM_GlPresent_Bare)->Arg(640)->Arg(1920)->UseRealTime();
BENCHMARK(BM_GlPresentOverlay_Runtime)->Arg(640)->Arg(1920)->UseRealTime();
BENCHMARK(BM_GlPresentOverlay_Bare)->Arg(640)->Arg(1920)->UseRealTime();

// The limit is on the ratio of the two times: if the bare frame takes 2 ms, the runtime's may take
// up to 2.6 ms.
RECOMP_BENCH_CHECK({.name = "GlPresent/640x480",
                    .benchmark = "BM_GlPresent_Runtime/640",
                    .anchor = "BM_GlPresent_Bare/640",
                    .measure = Measure::Time,
                    .target = at_most(1.3)});
RECOMP_BENCH_CHECK({.name = "GlPresent/1920x1440",
                    .benchmark = "BM_GlPresent_Runtime/1920",
                    .anchor = "BM_GlPresent_Bare/1920",
                    .measure = Measure::Time,
                    .target = at_most(1.3)});
RECOMP_BENCH_CHECK({.name = "GlPresentOverlay/640x480",
                    .benchmark = "BM_GlPresentOverlay_Runtime/640",
                    .anchor = "BM_GlPresentOverlay_Bare/640",
                    .measure = Measure::Time,
                    .target = at_most(1.3)});
RECOMP_BENCH_CHECK({.name = "GlPresentOverlay/1920x1440",
                    .benchmark = "BM_GlPresentOverlay_Runtime/1920",
                    .anchor = "BM_GlPresentOverlay_Bare/1920",
                    .measure = Measure::Time,
                    .target = at_most(1.3)});

// ---- The renderer back end

struct RendererRun {
    // The constructor stores the address of this member in context.host, so a copied RendererRun
    // would still point at the host of the first one.
    HostState host = new_host_state("/games/velmar");
    CpuContext context;
    RendererRun() {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        // A guest address, turned into a host pointer by adding context.memory. The frame takes up
        // 614,400 bytes from here.
        uint32_t pixels = 0x30100000;
        std::memcpy(context.memory + pixels, frame().data(), 640 * 480 * 2);
        // The record is stored under the same number that primary_surface names below, which is
        // how the two are tied. Two bytes per pixel matches the RGB565 frame.
        host.ddraw.surfaces[0x30000000] = DirectDrawSurfaceRecord{
            .width = 640, .height = 480, .pixels = pixels, .bytes_per_pixel = 2};
        host.ddraw.primary_surface = 0x30000000;
    }
};

std::unique_ptr<VideoState> renderer_video() {
    if (!BENCH_SDL(SDL_Init)(SDL_INIT_VIDEO))
        return nullptr;
    auto video = std::make_unique<VideoState>();
    video->window = BENCH_SDL(SDL_CreateWindow)("video bench", 1280, 960, SDL_WINDOW_RESIZABLE);
    if (!video->window)
        return nullptr;
    // A null name leaves the choice of render driver to SDL.
    video->renderer = BENCH_SDL(SDL_CreateRenderer)(video->window, nullptr);
    if (!video->renderer)
        return nullptr;
    // The logical size of 640x480 fits the 1280x960 window at exactly twice the scale, so there
    // are no bars here either.
    BENCH_SDL(SDL_SetRenderLogicalPresentation)
    (video->renderer, 640, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    // A streaming texture is meant for contents that change often, and RGB565 is the frame's own
    // format, so the pixels are handed over as they are.
    video->texture = BENCH_SDL(SDL_CreateTexture)(video->renderer, SDL_PIXELFORMAT_RGB565,
                                                  SDL_TEXTUREACCESS_STREAMING, 640, 480);
    fill_sdl_table(*video);
    return video;
}

void BM_RendererPresent_Runtime(benchmark::State& state) {
    RendererRun run;
    run.host.video = renderer_video();
    if (!run.host.video) {
        state.SkipWithError("no renderer");
        return;
    }
    // The first presentation is kept out of the timing, as in the OpenGL benchmarks.
    present_frame(run.context);
    uint64_t frames = 0;
    for (auto _ : state) {
        // Raising the counter makes each round a new frame. After 500 rounds it stands at 500, and
        // the check below passes only if the last presentation took that value over.
        ++run.host.ddraw.frame_counter;
        present_frame(run.context);
        ++frames;
    }
    check_result(state, "the frames shown", run.host.video->last_frame_counter, frames);
}

void BM_RendererPresent_Bare(benchmark::State& state) {
    auto video = renderer_video();
    if (!video) {
        state.SkipWithError("no renderer");
        return;
    }
    auto bare_frame = [&] {
        // The pitch is in bytes: 640 pixels of two bytes are 1280.
        video->sdl.SDL_UpdateTexture(video->texture, nullptr, frame().data(), 1280);
        video->sdl.SDL_RenderTexture(video->renderer, video->texture, nullptr, nullptr);
        video->sdl.SDL_RenderPresent(video->renderer);
    };
    bare_frame();
    uint64_t frames = 0;
    for (auto _ : state) {
        bare_frame();
        ++frames;
    }
    // The bare loop has no frame counter of its own to read back, so its count of rounds is held
    // against the library's.
    check_result(state, "the frames shown", frames, static_cast<uint64_t>(state.iterations()));
}

BENCHMARK(BM_RendererPresent_Runtime)->UseRealTime();
BENCHMARK(BM_RendererPresent_Bare)->UseRealTime();

RECOMP_BENCH_CHECK({.name = "RendererPresent",
                    .benchmark = "BM_RendererPresent_Runtime",
                    .anchor = "BM_RendererPresent_Bare",
                    .measure = Measure::Time,
                    .target = at_most(1.1)});

// ---- An idle PeekMessageA round, which now polls SDL and presents when due

// The clock stands still, so that no idle redraw falls into the timed rounds.
uint64_t still_clock() {
    return 1'000'000'000;
}
// Returns at once: a wait on the still clock would not bring the time forward.
void no_sleep(uint64_t) {}

void BM_IdlePeekMessage_WithPresent(benchmark::State& state) {
    RendererRun run;
    run.host.clock = HostClock{still_clock, no_sleep};
    run.host.main_window = 0x104;
    run.host.video = renderer_video();
    if (!run.host.video) {
        state.SkipWithError("no renderer");
        return;
    }
    CpuContext& context = run.context;
    // The thunk is made once, before the timing; the rounds then call PeekMessageA through its
    // address as translated code does.
    uint32_t peek =
        add_import_thunk(context, "PeekMessageA", resolve_import("user32.dll", "PeekMessageA"));
    // The picture is up and there is no new frame.
    present_frame(context);
    // The last frame is dated at the clock's fixed instant, so in every round the time since it is
    // zero.
    run.host.ddraw.last_frame_time = still_clock();
    uint64_t shown = run.host.video->last_frame_counter;
    uint32_t found = 0;
    for (auto _ : state) {
        // The arguments go on the stack from last to first, as stdcall wants: remove flag 1,
        // filter maximum and minimum 0, window 0, then the message's address. The return address
        // comes last.
        push32(context, 1);
        push32(context, 0);
        push32(context, 0);
        push32(context, 0);
        push32(context, 0x00300000);
        push32(context, 0x00401234);
        dispatch(context, peek);
        // eax carries the call's result, zero when there was no message, so one message found in
        // any round makes the sum nonzero.
        found += context.eax;
    }
    check_result(state, "the messages found", found, 0u);
    check_result(state, "the frames shown", run.host.video->last_frame_counter, shown);
}

// One SDL_PollEvent per round is the anchor, since the measured pump polls SDL too. The window and
// renderer are set up the same way on both sides.
void BM_IdlePeekMessage_PollEvent(benchmark::State& state) {
    auto video = renderer_video();
    if (!video) {
        state.SkipWithError("no renderer");
        return;
    }
    uint32_t found = 0;
    SDL_Event event;
    for (auto _ : state)
        found += video->sdl.SDL_PollEvent(&event) ? 1 : 0;
    check_result(state, "the events found", found, 0u);
}

// Without UseRealTime the library goes by the CPU time of this thread, which is where the calls
// run.
BENCHMARK(BM_IdlePeekMessage_WithPresent);
BENCHMARK(BM_IdlePeekMessage_PollEvent);

RECOMP_BENCH_CHECK({.name = "IdlePeekMessageWithPresent",
                    .benchmark = "BM_IdlePeekMessage_WithPresent",
                    .anchor = "BM_IdlePeekMessage_PollEvent",
                    .measure = Measure::Time,
                    .target = at_most(1.3)});

// ---- Pacing on the real clock: 600 frames at 16.667 ms

constexpr int paced_frames = 600;
constexpr uint64_t period_ns = 16'667'000;

struct Intervals {
    double mean_seconds = 0;
    double p99_deviation_seconds = 0;
};

// Needs at least two instants: the mean divides by their number less one. The sum of the intervals
// is just last minus first, so 600 instants give 599 intervals.
Intervals intervals_of(const std::vector<uint64_t>& instants) {
    std::vector<double> deviations;
    double total = static_cast<double>(instants.back() - instants.front());
    // The interval becomes a double before the period is taken off, so a short one gives a
    // negative number and does not wrap. 16,000,000 ns is 667,000 ns early and counts as 0.000667
    // s.
    for (std::size_t i = 1; i < instants.size(); ++i)
        deviations.push_back(std::abs(static_cast<double>(instants[i] - instants[i - 1]) -
                                      static_cast<double>(period_ns)) /
                             1e9);
    // Sorting puts the 99th percentile at a fixed index: with 599 deviations, 599 * 99 / 100 is
    // 593, which leaves five larger ones above it.
    std::sort(deviations.begin(), deviations.end());
    return {total / 1e9 / static_cast<double>(instants.size() - 1),
            deviations[deviations.size() * 99 / 100]};
}

// Frames of no work paced by pace_frame without a window: 16.667 ms after the last frame.
Intervals paced_intervals() {
    HostState host = new_host_state("/games/velmar");
    CpuContext context;
    context.host = &host;
    std::vector<uint64_t> instants;
    // This call is not recorded; it gives the first recorded frame a predecessor to be paced from.
    pace_frame(context);
    for (int i = 0; i < paced_frames; ++i) {
        pace_frame(context);
        // Takes the instant that pace_frame itself noted, not a later reading of the clock.
        instants.push_back(host.ddraw.last_frame_time);
    }
    return intervals_of(instants);
}

Intervals deadline_intervals() {
    std::vector<uint64_t> instants;
    uint64_t deadline = sys::monotonic_ns();
    for (int i = 0; i < paced_frames; ++i) {
        // The deadline moves on from the last deadline, not from the time of waking, so lateness
        // does not add up. Waking 0.2 ms late once makes the next interval 0.2 ms shorter.
        deadline += period_ns;
        sys::sleep_until_ns(deadline);
        instants.push_back(sys::monotonic_ns());
    }
    return intervals_of(instants);
}

// The reported time is the mean interval, about 16.667 ms, and not the ten seconds that the run
// takes.
void BM_PacingMean_Runtime(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(paced_intervals().mean_seconds);
}

void BM_PacingMean_AbsoluteDeadlines(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(deadline_intervals().mean_seconds);
}

void BM_PacingP99Deviation_Runtime(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(paced_intervals().p99_deviation_seconds);
}

void BM_PacingP99Deviation_AbsoluteDeadlines(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(deadline_intervals().p99_deviation_seconds);
}

// Iterations(1) is needed with manual time: the library would otherwise repeat until the reported
// times add up to its minimum, and each repeat costs ten real seconds.
BENCHMARK(BM_PacingMean_Runtime)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacingMean_AbsoluteDeadlines)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The reported deviations are far smaller than the intervals, so an iteration count chosen by the
// library would run even longer here.
BENCHMARK(BM_PacingP99Deviation_Runtime)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacingP99Deviation_AbsoluteDeadlines)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

// Sleeping to absolute deadlines keeps the mean at the period itself.
RECOMP_BENCH_CHECK({.name = "Pacing/MeanInterval",
                    .benchmark = "BM_PacingMean_Runtime",
                    .anchor = "BM_PacingMean_AbsoluteDeadlines",
                    .measure = Measure::Time,
                    .target = at_most(1.01)});
// Both figures are compared, but no limit is set: the tail of the wake-up times depends on the
// machine's scheduler and load.
RECOMP_BENCH_CHECK({.name = "Pacing/P99Deviation",
                    .benchmark = "BM_PacingP99Deviation_Runtime",
                    .anchor = "BM_PacingP99Deviation_AbsoluteDeadlines",
                    .measure = Measure::Time,
                    .target = no_target()});

} // namespace
} // namespace recomp
