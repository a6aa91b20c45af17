// The in-window interface's drawing pass on the 1920 x 1440 overlay's software renderer (the
// OpenGL back end's overlay) against replaying, bare, the SDL calls recorded from the same pass:
// what layout, measuring and glyph lookup add to the drawing itself.

#include "bench/support/check.h"
#include "bench/video/standin.h"
#include "host/video/controls.h"
#include "host/video/menu.h"
#include "sys/sdl3.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recomp {
namespace {

using bench::at_least;
using bench::check_result;
using bench::Measure;

// Looks an SDL function up by name in the library that standin_sdl3 gives, typed by SDL's own
// name_fn pointer type, so a call through it is checked like a direct one.
#define UI_SDL(name)                                                                               \
    sys::sdl3_function<std::remove_pointer_t<name##_fn>>(bench_video::standin_sdl3(), #name)

// One SDL call of a drawing pass, as made.
struct SdlCall {
    enum class Kind : uint8_t { Colour, Clear, BlendMode, Fill, Line, Texture, ColourMod };
    Kind kind;
    // Eight values hold the largest call, a texture copy with its source and target rectangles;
    // the other kinds fill only the front. The texture is a borrowed pointer.
    std::array<float, 8> values{};
    SDL_Texture* texture = nullptr;
};

// A null video means that SDL video couldn't be started, and callers must test it before use. The
// real table keeps the functions as looked up, for the replay to call directly.
struct Overlay {
    SDL_Surface* surface = nullptr;
    std::unique_ptr<VideoState> video;
    VideoSdlFunctions real;
};

// The overlay as the OpenGL back end has it: a software renderer on a 1920 x 1440 surface drawing
// 640 x 480 coordinates.
Overlay make_overlay() {
    Overlay overlay;
    if (!UI_SDL(SDL_Init)(SDL_INIT_VIDEO))
        return overlay;
    overlay.surface = UI_SDL(SDL_CreateSurface)(1920, 1440, SDL_PIXELFORMAT_ABGR8888);
    overlay.video = std::make_unique<VideoState>();
    VideoState& video = *overlay.video;
    video.renderer = UI_SDL(SDL_CreateSoftwareRenderer)(overlay.surface);
    // A scale of 3 maps 640 x 480 onto 1920 x 1440 exactly, so the drawing code keeps its own
    // coordinates while the renderer fills nine times the pixels.
    UI_SDL(SDL_SetRenderScale)(video.renderer, 3.0f, 3.0f);
    video.gl.emplace();
#define UI_LOOKUP(name) video.sdl.name = UI_SDL(name);
    // The list macro applies the lookup to each function it names, so a function added to the list
    // is filled in here without further change.
    RECOMP_VIDEO_SDL_FUNCTIONS(UI_LOOKUP)
#undef UI_LOOKUP
    overlay.real = video.sdl;
    return overlay;
}

// The pass's calls, recorded while they are made.
std::vector<SdlCall>* recording = nullptr;
VideoSdlFunctions recorded_real;

void record(SdlCall call) {
    recording->push_back(call);
}

// Swaps seven entries of the function table for wrappers that note the call and then make it, runs
// the pass, and puts the table back. A call to SDL outside these seven isn't recorded, so a pass
// that draws through another one would replay differently.
std::vector<SdlCall> record_pass(VideoState& video, const std::function<void()>& pass) {
    std::vector<SdlCall> calls;
    recording = &calls;
    recorded_real = video.sdl;
    VideoSdlFunctions saved = video.sdl;
    auto& sdl = video.sdl;
    sdl.SDL_SetRenderDrawColor = [](SDL_Renderer* r, Uint8 red, Uint8 g, Uint8 b, Uint8 a) {
        // Values from 0 to 255 are exact in a float, so the replay's cast back to Uint8 gives the
        // same colour.
        record({SdlCall::Kind::Colour, {float(red), float(g), float(b), float(a)}});
        return recorded_real.SDL_SetRenderDrawColor(r, red, g, b, a);
    };
    sdl.SDL_RenderClear = [](SDL_Renderer* r) {
        record({SdlCall::Kind::Clear});
        return recorded_real.SDL_RenderClear(r);
    };
    sdl.SDL_SetRenderDrawBlendMode = [](SDL_Renderer* r, SDL_BlendMode mode) {
        record({SdlCall::Kind::BlendMode, {float(mode)}});
        return recorded_real.SDL_SetRenderDrawBlendMode(r, mode);
    };
    sdl.SDL_RenderFillRect = [](SDL_Renderer* r, const SDL_FRect* rect) {
        // The rectangle is copied by value, since the caller's own may be gone by the time of the
        // replay. It is read without a test, so a pass must give a real rectangle and not null.
        record({SdlCall::Kind::Fill, {rect->x, rect->y, rect->w, rect->h}});
        return recorded_real.SDL_RenderFillRect(r, rect);
    };
    sdl.SDL_RenderLine = [](SDL_Renderer* r, float x1, float y1, float x2, float y2) {
        record({SdlCall::Kind::Line, {x1, y1, x2, y2}});
        return recorded_real.SDL_RenderLine(r, x1, y1, x2, y2);
    };
    sdl.SDL_RenderTexture = [](SDL_Renderer* r, SDL_Texture* t, const SDL_FRect* s,
                               const SDL_FRect* d) {
        // Source first, then target, in the order replay takes them apart. The texture must live
        // as long as the list, which is why Recorded keeps the overlay and the calls together.
        record({SdlCall::Kind::Texture, {s->x, s->y, s->w, s->h, d->x, d->y, d->w, d->h}, t});
        return recorded_real.SDL_RenderTexture(r, t, s, d);
    };
    sdl.SDL_SetTextureColorMod = [](SDL_Texture* t, Uint8 red, Uint8 g, Uint8 b) {
        record({SdlCall::Kind::ColourMod, {float(red), float(g), float(b)}, t});
        return recorded_real.SDL_SetTextureColorMod(t, red, g, b);
    };
    pass();
    // With the table restored, later timed passes call SDL directly and pay nothing for the
    // recording.
    video.sdl = saved;
    recording = nullptr;
    return calls;
}

// Makes the calls again in their recorded order. The order matters: colour and blend mode are
// renderer state that later fills and lines use, and a colour mod stays on its texture until the
// next one.
void replay(const VideoSdlFunctions& sdl, SDL_Renderer* renderer,
            const std::vector<SdlCall>& calls) {
    for (const SdlCall& call : calls) {
        const auto& v = call.values;
        switch (call.kind) {
        case SdlCall::Kind::Colour:
            sdl.SDL_SetRenderDrawColor(renderer, Uint8(v[0]), Uint8(v[1]), Uint8(v[2]),
                                       Uint8(v[3]));
            break;
        case SdlCall::Kind::Clear:
            sdl.SDL_RenderClear(renderer);
            break;
        case SdlCall::Kind::BlendMode:
            sdl.SDL_SetRenderDrawBlendMode(renderer, SDL_BlendMode(v[0]));
            break;
        case SdlCall::Kind::Fill: {
            SDL_FRect rect{v[0], v[1], v[2], v[3]};
            sdl.SDL_RenderFillRect(renderer, &rect);
            break;
        }
        case SdlCall::Kind::Line:
            sdl.SDL_RenderLine(renderer, v[0], v[1], v[2], v[3]);
            break;
        case SdlCall::Kind::Texture: {
            SDL_FRect source{v[0], v[1], v[2], v[3]}, target{v[4], v[5], v[6], v[7]};
            sdl.SDL_RenderTexture(renderer, call.texture, &source, &target);
            break;
        }
        case SdlCall::Kind::ColourMod:
            sdl.SDL_SetTextureColorMod(call.texture, Uint8(v[0]), Uint8(v[1]), Uint8(v[2]));
            break;
        }
    }
}

// A checksum of the overlay's pixels once the renderer has drawn everything.
uint64_t overlay_sum(const Overlay& overlay) {
    // SDL may hold drawing commands back in a queue, so the surface is complete only after the
    // flush.
    UI_SDL(SDL_FlushRenderer)(overlay.video->renderer);
    const auto* pixels = static_cast<const uint8_t*>(overlay.surface->pixels);
    uint64_t sum = 0;
    for (int y = 0; y < overlay.surface->h; ++y) {
        // A surface's rows lie pitch bytes apart, which can be more than width * 4. Only the
        // pixels are summed, so that padding bytes can't change the result.
        const uint8_t* row = pixels + static_cast<std::size_t>(y) * overlay.surface->pitch;
        for (int x = 0; x < overlay.surface->w * 4; ++x)
            sum = sum * 31 + row[x];
    }
    return sum;
}

DialogRow row_of(DialogRowKind kind, std::string label) {
    DialogRow row;
    row.kind = kind;
    row.label = std::move(label);
    // A text row is the one kind made disabled, as it only shows its label.
    row.enabled = kind != DialogRowKind::TextRow;
    return row;
}

// 20 rows, every kind in turn.
DialogView busy_dialog() {
    DialogView view{"Game options", {}};
    constexpr DialogRowKind kinds[] = {DialogRowKind::TextRow,   DialogRowKind::ButtonRow,
                                       DialogRowKind::CheckRow,  DialogRowKind::ChoiceRow,
                                       DialogRowKind::SliderRow, DialogRowKind::ItemRow};
    for (int i = 0; i < 20; ++i) {
        // Taking i % 6 over 20 rows gives four text rows, four buttons and three of each other
        // kind. The fields below are set on every row, whatever its kind.
        DialogRow row = row_of(kinds[i % 6], "Setting number " + std::to_string(i));
        row.checked = i % 2 == 0;
        row.options = {"Low", "Medium", "High"};
        row.selected_option = 1;
        row.maximum = 100;
        // Positions run from 0 to 95, inside the maximum of 100, so the sliders among them stand
        // at different places.
        row.position = 5 * i;
        row.selected = i == 5;
        view.rows.push_back(std::move(row));
    }
    return view;
}

MenuItem menu_item(std::string text, int32_t id, std::vector<MenuItem> submenu = {}) {
    MenuItem item;
    item.text = std::move(text);
    item.id = id;
    item.submenu = std::move(submenu);
    return item;
}

// The menu has a ticked item, a shortcut, separators and a submenu inside a submenu, so that one
// pass goes through many of the drawing cases.
std::vector<MenuItem> busy_menu() {
    MenuItem open = menu_item("Open saved game", 10);
    open.shortcut_text = "Ctrl+O";
    MenuItem sound = menu_item("Sound", 11);
    sound.ticked = true;
    MenuItem separator;
    separator.separator = true;
    std::vector<MenuItem> recent;
    for (int i = 0; i < 8; ++i)
        recent.push_back(menu_item("Saved game " + std::to_string(i), 20 + i));
    return {menu_item("Game", 0, {open, sound, separator, menu_item("Recent", 0, recent)}),
            menu_item("Options", 0, {menu_item("Detail", 30)}), menu_item("Help", 40), separator,
            menu_item("Quit", -1)};
}

// The pass once for its reference picture and its calls; the anchor's replay must give the same.
struct Recorded {
    Overlay overlay;
    std::vector<SdlCall> calls;
    uint64_t picture = 0;
};

// Leaves the overlay as the pass drew it, along with the calls and a checksum of the picture. Both
// timed loops start from here, and without SDL video the result has a null video and no calls.
Recorded record(const std::function<void(VideoState&)>& pass) {
    Recorded recorded{make_overlay(), {}, 0};
    if (!recorded.overlay.video)
        return recorded;
    VideoState& video = *recorded.overlay.video;
    // Recording this first pass would put one-time calls in the list; the second pass holds just
    // what a repeated one makes.
    pass(video); // the font texture is made on this one
    recorded.calls = record_pass(video, [&] { pass(video); });
    recorded.picture = overlay_sum(recorded.overlay);
    return recorded;
}

// Adds the share of a 60 Hz frame, 16.667 ms, that one pass takes: 0.5 ms a pass shows as 3
// percent. The count is raised to at least 1, so that a run without iterations doesn't divide by
// zero.
void frame_share(benchmark::State& state, std::chrono::steady_clock::duration spent) {
    double per_pass =
        std::chrono::duration<double>(spent).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["frame_percent"] = per_pass / 0.016667 * 100.0;
}

void run_pass(benchmark::State& state, const std::function<void(VideoState&)>& pass) {
    Recorded recorded = record(pass);
    if (!recorded.overlay.video) {
        state.SkipWithError("no SDL video");
        return;
    }
    VideoState& video = *recorded.overlay.video;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        pass(video);
    frame_share(state, std::chrono::steady_clock::now() - start);
    // Drawing the pass again over its own picture must leave the same pixels, so a pass may not
    // depend on how often it has run.
    check_result(state, "the overlay", overlay_sum(recorded.overlay), recorded.picture);
}

// The anchor's loop draws the same picture with no layout, measuring or glyph lookup, since the
// list already holds the results of all three.
void replay_pass(benchmark::State& state, const std::function<void(VideoState&)>& pass) {
    Recorded recorded = record(pass);
    if (!recorded.overlay.video) {
        state.SkipWithError("no SDL video");
        return;
    }
    const VideoSdlFunctions& sdl = recorded.overlay.real;
    SDL_Renderer* renderer = recorded.overlay.video->renderer;
    for (auto _ : state)
        replay(sdl, renderer, recorded.calls);
    // An equal checksum shows that the recorded calls are enough to give the pass's picture, so
    // the two benchmarks really draw the same thing.
    check_result(state, "the overlay", overlay_sum(recorded.overlay), recorded.picture);
}

void draw_dialog_pass(VideoState& video) {
    // The rows are built once, in the untimed recording. The layout is worked out anew in each
    // pass, because its cost is part of what is measured.
    static const DialogView view = busy_dialog();
    draw_controls(video, view, layout_dialog(view), 1);
}

void draw_menu_pass(VideoState& video) {
    static const std::vector<MenuItem> items = busy_menu();
    // Taken as indices into busy_menu, the path is Game, then Recent as its fourth entry, then
    // Saved game 2, so two levels of submenu are involved.
    draw_menu(video, items, {0, 3, 2});
}

void BM_DialogPass_Runtime(benchmark::State& state) {
    // The runtime and replay benchmarks of a pair must be given the same pass function, or their
    // ratio would compare different pictures.
    run_pass(state, draw_dialog_pass);
}
void BM_DialogPass_Replay(benchmark::State& state) {
    replay_pass(state, draw_dialog_pass);
}
void BM_MenuPass_Runtime(benchmark::State& state) {
    run_pass(state, draw_menu_pass);
}
void BM_MenuPass_Replay(benchmark::State& state) {
    replay_pass(state, draw_menu_pass);
}

BENCHMARK(BM_DialogPass_Runtime)->UseRealTime();
BENCHMARK(BM_DialogPass_Replay)->UseRealTime();
BENCHMARK(BM_MenuPass_Runtime)->UseRealTime();
BENCHMARK(BM_MenuPass_Replay)->UseRealTime();

// At 0.9 of the replay's throughput, layout, measuring and glyph lookup may add about 11 percent
// to the time of the bare drawing.
RECOMP_BENCH_CHECK({.name = "DialogPass",
                    .benchmark = "BM_DialogPass_Runtime",
                    .anchor = "BM_DialogPass_Replay",
                    .measure = Measure::Throughput,
                    .target = at_least(0.9)});
RECOMP_BENCH_CHECK({.name = "MenuPass",
                    .benchmark = "BM_MenuPass_Runtime",
                    .anchor = "BM_MenuPass_Replay",
                    .measure = Measure::Throughput,
                    .target = at_least(0.9)});

} // namespace
} // namespace recomp
