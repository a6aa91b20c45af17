/*
 * Builds a VideoState by hand for either back end, and gives tests guest memory, a host state and
 * colour helpers to check what was drawn. Both builders end by filling the SDL function table, so
 * code under test calls the same library that made the window. A test puts pixels into guest
 * memory through the fixture, registers them as the primary surface and compares colours read back
 * through Shot. SetUp has to run before the fill methods, which write through context.memory.
 */
#pragma once

// Video states on windows of SDL's offscreen driver (the SDL3 stand-in), built the way open_video
// builds them but at any window size, over guest memory and a HostState on a clock that moves
// only when the test moves it.

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "host/video/video.h"
#include "runtime/host/gl/offscreen_gl.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace video_test {

using namespace recomp;

// Nanoseconds, shared by all tests in the program because the clock functions are plain functions
// without state. VideoTest sets it again before each test.
inline uint64_t fake_now = 0;
inline uint64_t fake_clock_now() {
    return fake_now;
}
// Returns at once and moves the clock instead: a sleep of 16 ms at 1000 ms leaves it at 1016 ms.
inline void fake_clock_sleep(uint64_t nanoseconds) {
    fake_now += nanoseconds;
}
inline constexpr uint64_t ms = 1'000'000;

// The name serves twice, as the text to look up and as the prefix of its pointer type. The pointer
// is stripped because the look-up takes the function type.
#define VIDEO_TEST_SDL(name) gl_test::sdl<std::remove_pointer_t<name##_fn>>(#name)

inline void fill_sdl_table(VideoState& video) {
// The list macro applies this to every function it names, so a function added to the list is
// filled in here without a change.
#define VIDEO_TEST_LOOKUP(name) video.sdl.name = VIDEO_TEST_SDL(name);
    RECOMP_VIDEO_SDL_FUNCTIONS(VIDEO_TEST_LOOKUP)
#undef VIDEO_TEST_LOOKUP
}

// The renderer back end on a window of this size.
inline std::unique_ptr<VideoState> renderer_video(int width, int height) {
    gl_test::standin_sdl3();
    EXPECT_TRUE(VIDEO_TEST_SDL(SDL_Init)(SDL_INIT_VIDEO));
    auto video = std::make_unique<VideoState>();
    video->window =
        VIDEO_TEST_SDL(SDL_CreateWindow)("video test", width, height, SDL_WINDOW_RESIZABLE);
    EXPECT_NE(video->window, nullptr);
    video->renderer = VIDEO_TEST_SDL(SDL_CreateRenderer)(video->window, nullptr);
    EXPECT_NE(video->renderer, nullptr);
    // Drawing stays in 640 by 480 coordinates at any window size. A 1280 by 720 window scales by
    // 1.5 to 960 by 720 and leaves bars of 160 pixels left and right.
    VIDEO_TEST_SDL(SDL_SetRenderLogicalPresentation)
    (video->renderer, 640, 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    video->texture = VIDEO_TEST_SDL(SDL_CreateTexture)(video->renderer, SDL_PIXELFORMAT_RGB565,
                                                       SDL_TEXTUREACCESS_STREAMING, 640, 480);
    fill_sdl_table(*video);
    return video;
}

// The OpenGL back end on a window of this size, with its own current context.
inline std::unique_ptr<VideoState> gl_video(int width, int height) {
    std::string reason;
    auto opened = gl_test::open_offscreen_gl(width, height, reason);
    EXPECT_TRUE(opened) << reason;
    // The failed expectation does not stop the test, so the caller has to check for null.
    if (!opened)
        return nullptr;
    auto video = std::make_unique<VideoState>();
    video->window = opened->window;
    GlBackend& gl = video->gl.emplace();
    gl.functions = opened->gl;
    auto program = create_picture_program(gl.functions);
    EXPECT_TRUE(std::holds_alternative<PictureProgram>(program));
    gl.program = std::get<PictureProgram>(program);
    // The overlay is drawn by a software renderer into this surface, three times 640 by 480. With
    // the scale of 3 below, a point drawn at (100, 50) lands at (300, 150).
    gl.overlay_surface = VIDEO_TEST_SDL(SDL_CreateSurface)(1920, 1440, SDL_PIXELFORMAT_ABGR8888);
    video->renderer = VIDEO_TEST_SDL(SDL_CreateSoftwareRenderer)(gl.overlay_surface);
    VIDEO_TEST_SDL(SDL_SetRenderScale)(video->renderer, 3.0f, 3.0f);
    gl.frame_texture = create_texture(gl.functions, GL_LINEAR);
    gl.overlay_texture = create_texture(gl.functions, GL_LINEAR);
    gl.swap_window = VIDEO_TEST_SDL(SDL_GL_SwapWindow);
    gl.get_window_size = VIDEO_TEST_SDL(SDL_GetWindowSize);
    gl.get_window_size_in_pixels = VIDEO_TEST_SDL(SDL_GetWindowSizeInPixels);
    gl.flush_renderer = VIDEO_TEST_SDL(SDL_FlushRenderer);
    fill_sdl_table(*video);
    return video;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A picture read back from a window, in window coordinates.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(int x, int y) const {
        // Rows are packed with three bytes a pixel and no padding: at width 640, (2, 1) starts at
        // byte (640 + 2) * 3 = 1926. The point has to lie inside the picture.
        std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline Shot shot_of(const WindowPixels& pixels) {
    return {pixels.width, pixels.height, pixels.rgb};
}

// RGB565 widened to 8 bits a channel by bit replication.
inline Rgb expand565(uint16_t pixel) {
    int r = pixel >> 11, g = (pixel >> 5) & 63, b = pixel & 31;
    // The top bits refill the low ones, so full intensity stays full: red 31 gives 248 | 7 = 255
    // and green 63 gives 252 | 3 = 255.
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

inline uint16_t rgb565(int r, int g, int b) {
    // The low bits of each channel are dropped: (255, 128, 0) gives 0xF800 | 0x0400 = 0xFC00.
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

inline bool near(Rgb a, Rgb b, int tolerance = 1) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 1000 * ms;
        host = new_host_state("/games/velmar", HostClock{fake_clock_now, fake_clock_sleep});
        context.memory = sys::reserve_guest_memory();
        // The context points at the fixture's own host, so a test changes that member in place.
        context.host = &host;
    }

    // A surface at a guest address, made the primary.
    void add_primary(uint32_t object, uint32_t pixels, uint32_t width, uint32_t height,
                     uint32_t bytes_per_pixel) {
        // The pixels field is a guest address, not a host pointer. Using an object again replaces
        // its record.
        host.ddraw.surfaces[object] = DirectDrawSurfaceRecord{
            .width = width, .height = height, .pixels = pixels, .bytes_per_pixel = bytes_per_pixel};
        host.ddraw.primary_surface = object;
    }

    void fill16(uint32_t address, uint32_t count, std::function<uint16_t(uint32_t)> pixel) {
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t value = pixel(i);
            // Copied as bytes, so the guest address need not be aligned for a 16-bit store.
            std::memcpy(context.memory + address + 2 * i, &value, 2);
        }
    }

    void fill8(uint32_t address, uint32_t count, std::function<uint8_t(uint32_t)> pixel) {
        for (uint32_t i = 0; i < count; ++i)
            context.memory[address + i] = pixel(i);
    }

    HostState host;
    CpuContext context;
};

} // namespace video_test
