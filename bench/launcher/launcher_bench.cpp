// The launcher's idle frame of this game's Iron theme against the same rects replayed through
// SDL, the CPU time of an idle pass against a bare clear, present and 16 ms sleep, and an unpack
// behind the progress screen against the same job with a progress that does nothing. Everything
// draws on SDL's offscreen driver through the SDL3 stand-in, in a window of scale 3.

#include "bench/support/check.h"
#include "disc/src/install_jobs.h"
#include "host/launcher/game_status.h"
#include "host/launcher/launcher_canvas.h"
#include "host/launcher/launcher_progress.h"
#include "host/launcher/launcher_screens.h"
#include "host/launcher/launcher_theme.h"
#include "host/launcher/launcher_window.h"
#include "sys/sdl3.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <memory>
#include <string>

namespace recomp {
namespace {

using bench::at_least;
using bench::at_most;
using bench::check_result;
using bench::Measure;
namespace fs = std::filesystem;

// The same string goes into the descriptor and to set_launcher_theme, so opening the window and
// drawing the frames work from one theme. It views a literal, which lives for the whole run, so
// the static descriptor can keep it.
constexpr std::string_view game_theme =
    "style=iron;background=07070c;panel=34343a;selected=4a2622;border=e0301e;text=e8e4dc;"
    "value=ff7a3c;good=9be05a;bad=ff4632;dim=948e86";

// Built on the first call and kept for the whole run, so the address that the progress screen
// stores stays valid.
ProgramDescriptor const& profile() {
    static ProgramDescriptor const program = [] {
        ProgramDescriptor made{};
        made.title = "Velmar";
        made.version = "1.0";
        made.launcher_theme = game_theme;
        return made;
    }();
    return program;
}

// The launcher's own window, opened as the launcher opens it; the offscreen display's usable
// bounds of 1024 x 768 give the scale 3.
LauncherWindow* window() {
    // Whichever benchmark runs first opens the window and the others reuse it. A null result is
    // kept too, so after a failed opening each later caller skips instead of trying again.
    static std::unique_ptr<LauncherWindow> opened = [] {
        // SDL picks its video driver when video starts, so both variables must be set before the
        // library is loaded and the window opened. The last argument of 1 replaces a value
        // inherited from the shell.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // RTLD_GLOBAL puts the library's symbols in reach of later lookups, so this has to come
        // before open_launcher_window. Without the library there is nothing to measure, hence the
        // abort.
        if (!dlopen(STANDIN_LIBRARY, RTLD_NOW | RTLD_GLOBAL))
            std::abort();
        set_launcher_theme(game_theme);
        std::string reason;
        return open_launcher_window(profile(), reason);
    }();
    return opened.get();
}

// Owns the values that a LauncherScreen only points to. The pointers from screen() lead into this
// object, so it must stay alive and in place for as long as the result is used.
struct IdleScreen {
    LaunchChoices choices;
    GameStatus status{"Found: Velmar, Windows 95 version", true};
    std::optional<std::string> notice;
    LauncherScreen screen() const { return {&choices, &status, &notice, 6, false}; }
};

IdleScreen const& idle_screen() {
    // Returning the local from the lambda is harmless, as screen() takes its addresses only when a
    // frame is drawn, from the static object that stays put.
    static IdleScreen const idle = [] {
        IdleScreen made;
        made.choices.folder = "/home/player/games/velmar";
        return made;
    }();
    return idle;
}

// The canvas decides what a frame becomes: the window draws it, a RecordingCanvas lists its
// operations. Both sides of the comparison therefore start from this one call.
void draw_idle_frame(LauncherCanvas& canvas) {
    draw_launcher_screen(canvas, current_launcher_theme(), profile(), idle_screen().screen());
}

void BM_LauncherIdleFrame_Runtime(benchmark::State& state) {
    auto* launcher = window();
    if (!launcher) {
        state.SkipWithError("no launcher window");
        return;
    }
    uint64_t frames = 0;
    for (auto _ : state) {
        draw_idle_frame(*launcher);
        ++frames;
    }
    check_result(state, "the frames drawn", frames, static_cast<uint64_t>(state.iterations()));
}

// The same frame's operations, recorded once, made as bare SDL calls.
void BM_LauncherIdleFrame_Replay(benchmark::State& state) {
    auto* launcher = window();
    if (!launcher) {
        state.SkipWithError("no launcher window");
        return;
    }
    // Recording happens before the timed loop, so the replay pays for the SDL calls and the walk
    // over the list but not for laying out the screen. The ratio of the two is the cost of the
    // launcher's own drawing code.
    RecordingCanvas recording;
    draw_idle_frame(recording);
    auto const& sdl = launcher->sdl();
    SDL_Renderer* renderer = launcher->renderer();
    uint64_t presents = 0;
    for (auto _ : state) {
        for (auto const& op : recording.operations) {
            // One rect serves every kind, read differently by each: fills and outlines use all
            // four numbers, text only the position, and a scale only x.
            SDL_FRect rect{op.rect.x, op.rect.y, op.rect.w, op.rect.h};
            switch (op.kind) {
            case CanvasOperation::Kind::Fill:
                sdl.SDL_SetRenderDrawColor(renderer, op.color.r, op.color.g, op.color.b, 255);
                sdl.SDL_RenderFillRect(renderer, &rect);
                break;
            case CanvasOperation::Kind::Outline:
                sdl.SDL_SetRenderDrawColor(renderer, op.color.r, op.color.g, op.color.b, 255);
                sdl.SDL_RenderRect(renderer, &rect);
                break;
            case CanvasOperation::Kind::Text:
                sdl.SDL_SetRenderDrawColor(renderer, op.color.r, op.color.g, op.color.b, 255);
                sdl.SDL_RenderDebugText(renderer, rect.x, rect.y, op.text.c_str());
                break;
            case CanvasOperation::Kind::Scale:
                // The factor travels in rect.x and applies to both axes. It is renderer state that
                // affects the operations after it, so the recorded order has to be kept.
                sdl.SDL_SetRenderScale(renderer, rect.x, rect.x);
                break;
            case CanvasOperation::Kind::Present:
                sdl.SDL_RenderPresent(renderer);
                ++presents;
                break;
            }
        }
    }
    // The sum is right only if the recording holds exactly one present: 1000 iterations must give
    // 1000 presents, and a frame recorded with none or two would fail.
    check_result(state, "the frames drawn", presents, static_cast<uint64_t>(state.iterations()));
}

// Wall time also counts rendering done on other threads, which the CPU time of the calling thread
// would leave out.
BENCHMARK(BM_LauncherIdleFrame_Runtime)->UseRealTime();
BENCHMARK(BM_LauncherIdleFrame_Replay)->UseRealTime();

// The ratio is the runtime's time over the anchor's: if the replay takes 100 us, the launcher's
// frame may take up to 120 us.
RECOMP_BENCH_CHECK({.name = "LauncherIdleFrame",
                    .benchmark = "BM_LauncherIdleFrame_Runtime",
                    .anchor = "BM_LauncherIdleFrame_Replay",
                    .measure = Measure::Time,
                    .target = at_most(1.2)});

// ---- The CPU time of an idle pass: drain the events, draw, sleep 16 ms

void BM_LauncherIdlePass_Runtime(benchmark::State& state) {
    auto* launcher = window();
    if (!launcher) {
        state.SkipWithError("no launcher window");
        return;
    }
    SDL_Event event;
    uint64_t events = 0;
    for (auto _ : state) {
        while (launcher->poll_event(event))
            ++events;
        draw_idle_frame(*launcher);
        launcher->sdl().SDL_Delay(16);
    }
    // An idle pass should find an empty queue. A single event would mean the loop had measured
    // other work as well, so the expected total is zero.
    check_result(state, "the events", events, uint64_t{0});
}

void BM_LauncherIdlePass_ClearPresentDelay(benchmark::State& state) {
    auto* launcher = window();
    if (!launcher) {
        state.SkipWithError("no launcher window");
        return;
    }
    // The anchor keeps the shape of the runtime's loop, with polling, a present and the same
    // delay, but goes straight to SDL and draws nothing beyond the clear.
    auto const& sdl = launcher->sdl();
    SDL_Event event;
    uint64_t events = 0;
    for (auto _ : state) {
        while (sdl.SDL_PollEvent(&event))
            ++events;
        sdl.SDL_RenderClear(launcher->renderer());
        sdl.SDL_RenderPresent(launcher->renderer());
        sdl.SDL_Delay(16);
    }
    check_result(state, "the events", events, uint64_t{0});
}

// Process CPU time leaves out the sleep and includes every thread. The count is fixed because so
// little CPU is used per pass that the library would otherwise repeat the sleeping loop for very
// long; 60 passes sleep 60 x 16 = 960 ms, about a second.
BENCHMARK(BM_LauncherIdlePass_Runtime)->MeasureProcessCPUTime()->Iterations(60);
BENCHMARK(BM_LauncherIdlePass_ClearPresentDelay)->MeasureProcessCPUTime()->Iterations(60);

RECOMP_BENCH_CHECK({.name = "LauncherIdleSecond",
                    .benchmark = "BM_LauncherIdlePass_Runtime",
                    .anchor = "BM_LauncherIdlePass_ClearPresentDelay",
                    .measure = Measure::Time,
                    .target = at_most(2.0)});

// ---- An unpack behind the progress screen

// An image of 100 files of 1 MiB each, made once by xorriso: a job draws at most 101 frames
// whatever its size, and a disc's files are larger still.
fs::path const* bench_image() {
    // Made on the first call. A failure is remembered as an empty optional, so xorriso isn't
    // started again for the second benchmark. The process id in the folder's name keeps runs at
    // the same time apart.
    static std::optional<fs::path> image = []() -> std::optional<fs::path> {
        auto folder = fs::temp_directory_path() / fmt::format("launcher-bench-{}", getpid());
        fs::remove_all(folder);
        fs::create_directories(folder / "files");
        std::string data(1024 * 1024, 'v');
        for (int i = 0; i < 100; ++i) {
            // The first byte is the file's index, 0 to 99, so no two files have the same content.
            data[0] = static_cast<char>(i);
            // The stream is a temporary that closes at the end of the statement, so each file is
            // complete on disk before xorriso reads it.
            std::ofstream(folder / "files" / fmt::format("F{:03}.DAT", i), std::ios::binary)
                << data;
        }
        auto image_path = folder / "bench.iso";
        std::string command = fmt::format("xorriso -as mkisofs -quiet -o '{}' '{}' >/dev/null 2>&1",
                                          image_path.string(), (folder / "files").string());
        if (std::system(command.c_str()) != 0)
            return std::nullopt;
        return image_path;
    }();
    return image ? &*image : nullptr;
}

// Both unpack benchmarks run this body and differ only in the progress they pass, so the ratio
// shows what the callback costs.
void unpack_with(benchmark::State& state, disc::InstallProgress const& progress) {
    auto const* image = bench_image();
    if (!image) {
        state.SkipWithError("no image: xorriso didn't run");
        return;
    }
    auto destination = image->parent_path() / "unpacked";
    uint64_t bytes = 0;
    for (auto _ : state) {
        // Deleting the previous result is kept out of the timing. It is done before an unpack and
        // not after, so the last iteration's files are still there to be counted below.
        state.PauseTiming();
        fs::remove_all(destination);
        state.ResumeTiming();
        if (auto error =
                disc::unpack_disc_image(*image, destination, progress, disc::finish_nothing())) {
            state.SkipWithError(error->c_str());
            return;
        }
        // Counts the files' contents, 104,857,600 bytes an iteration, and not the image's own
        // structures. The throughput compared by the check comes from this sum.
        bytes += 100 * 1024 * 1024;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    check_result(state, "the files unpacked",
                 static_cast<uint64_t>(
                     std::distance(fs::directory_iterator(destination), fs::directory_iterator())),
                 uint64_t{100});
}

void BM_LauncherUnpack_ProgressScreen(benchmark::State& state) {
    auto* launcher = window();
    if (!launcher) {
        state.SkipWithError("no launcher window");
        return;
    }
    // The lambda captures a shared pointer, so copies of the callback all draw through one
    // LauncherProgress and keep it alive.
    auto progress = std::make_shared<LauncherProgress>();
    progress->canvas = launcher;
    progress->program = &profile();
    progress->label = "Unpacking the disc";
    unpack_with(state, [progress](uint64_t done, uint64_t total) {
        draw_progress_screen(*progress, done, total);
    });
}

void BM_LauncherUnpack_NoProgress(benchmark::State& state) {
    unpack_with(state, [](uint64_t, uint64_t) {});
}

BENCHMARK(BM_LauncherUnpack_ProgressScreen)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherUnpack_NoProgress)->UseRealTime()->Unit(benchmark::kMillisecond);

// The screen may cost at most a twentieth of the throughput: against 1000 MB/s without progress,
// at least 950 MB/s with it.
RECOMP_BENCH_CHECK({.name = "LauncherUnpack",
                    .benchmark = "BM_LauncherUnpack_ProgressScreen",
                    .anchor = "BM_LauncherUnpack_NoProgress",
                    .measure = Measure::Throughput,
                    .target = at_least(0.95)});

} // namespace
} // namespace recomp
