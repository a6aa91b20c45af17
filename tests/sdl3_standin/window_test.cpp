// The stand-in on a real X server (Xvfb): an OpenGL 3.3 core context on Mesa, the renderer with
// letterboxed logical presentation, and input driven through XTEST.

#include "support.h"

#include "debug_font.inc"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <string_view>
#include <unistd.h>

namespace {

using sdl3_test::sdl3;

// The OpenGL calls the test makes, looked up through SDL_GL_GetProcAddress.
using GLenum = unsigned;
using GLint = int;
// These carry the values of OpenGL's own headers, so the test needs none of them.
constexpr GLenum GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_MAJOR_VERSION = 0x821B;
constexpr GLenum GL_MINOR_VERSION = 0x821C;
constexpr GLenum GL_CONTEXT_PROFILE_MASK = 0x9126;
constexpr GLint GL_CONTEXT_CORE_PROFILE_BIT = 0x1;

// Pointers to be filled by look_up once a context exists, since the addresses SDL gives may hold
// for the current context alone.
struct Gl {
    void (*ClearColor)(float, float, float, float);
    void (*Clear)(unsigned);
    void (*ReadPixels)(int, int, int, int, GLenum, GLenum, void*);
    unsigned char const* (*GetString)(GLenum);
    void (*GetIntegerv)(GLenum, GLint*);
    void (*Finish)(void);
};

template <typename Pointer>
void look_up(Pointer& pointer, char const* name) {
    pointer = reinterpret_cast<Pointer>(sdl3().SDL_GL_GetProcAddress(name));
}

// A screenshot of the whole X screen by ImageMagick's import.
std::optional<sdl3_test::Picture> screenshot(std::string const& folder) {
    std::string path = folder + "/screen.ppm";
    // Standard error is collected as well, because import explains its failures there and the text
    // goes into the test's message.
    auto result = sdl3_test::run_command(
        {"import", "-window", "root", "-depth", "8", "ppm:" + path}, sdl3_test::Stderr::Collect);
    if (result.exit_code != 0) {
        // This marks the test as failed even if a later screenshot succeeds. A picture that can't
        // be read, on the other hand, just gives nothing, and the caller may try again.
        ADD_FAILURE() << "import failed: " << result.output;
        return std::nullopt;
    }
    return sdl3_test::read_ppm(path);
}

// Empties the queue and discards the events, which also lets SDL handle what the X server has
// sent.
void pump() {
    SDL_Event event;
    while (sdl3().SDL_PollEvent(&event)) {
    }
}

class Sdl3StandinWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        // The driver is chosen during SDL_Init, so the hint has to come first.
        ASSERT_TRUE(sdl3().SDL_SetHint("SDL_VIDEO_DRIVER", "x11"));
        ASSERT_TRUE(sdl3().SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << sdl3().SDL_GetError();
    }
    void TearDown() override { sdl3().SDL_Quit(); }
};

TEST_F(Sdl3StandinWindow, OpenGlCoreContextClearsAndSwaps) {
    auto const& sdl = sdl3();
    // The attributes come before the window because the window's pixel format is chosen from them
    // when it is created.
    ASSERT_TRUE(sdl.SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3));
    ASSERT_TRUE(sdl.SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3));
    ASSERT_TRUE(sdl.SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE));
    ASSERT_TRUE(sdl.SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1));
    SDL_Window* window = sdl.SDL_CreateWindow("standin gl", 320, 240, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << sdl.SDL_GetError();
    SDL_GLContext context = sdl.SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << sdl.SDL_GetError();
    // Without waiting for the display's refresh, the repeated swaps below don't stall.
    sdl.SDL_GL_SetSwapInterval(0);

    Gl gl{};
    look_up(gl.ClearColor, "glClearColor");
    look_up(gl.Clear, "glClear");
    look_up(gl.ReadPixels, "glReadPixels");
    look_up(gl.GetString, "glGetString");
    look_up(gl.GetIntegerv, "glGetIntegerv");
    look_up(gl.Finish, "glFinish");
    ASSERT_TRUE(gl.ClearColor && gl.Clear && gl.ReadPixels && gl.GetString && gl.GetIntegerv &&
                gl.Finish);

    std::string renderer = reinterpret_cast<char const*>(gl.GetString(GL_RENDERER));
    // llvmpipe is Mesa's software rasteriser, so the pixels below don't depend on a graphics card.
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    GLint major = 0, minor = 0, profile = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    gl.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // A driver may give a newer version than the one asked for: 3.3 counts as 33, and 4.5 would
    // pass as 45.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

    auto draw = [&] {
        gl.ClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    };
    draw();
    unsigned char pixel[4] = {};
    // Read before the swap, since the back buffer's contents are undefined after it.
    gl.ReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 255);
    ASSERT_TRUE(sdl.SDL_GL_SwapWindow(window));

    // The swapped picture shows on the X screen where the window is.
    auto x_window = sdl3_test::find_x_window("standin gl");
    ASSERT_TRUE(x_window.has_value());
    auto geometry = sdl3_test::window_geometry(*x_window);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->width, 320);
    EXPECT_EQ(geometry->height, 240);
    sdl3_test::TemporaryFolder folder;
    // No pixel can be -1, so these values in the failure message mean that no screenshot was ever
    // read.
    sdl3_test::Rgb seen{-1, -1, -1};
    // Draws, swaps and looks at the screen until the colour shows. The picture is drawn anew in
    // every round because a swap does not preserve the back buffer, and Finish lets the drawing
    // complete before the screenshot.
    bool shown = sdl3_test::wait_until([&] {
        pump();
        draw();
        sdl.SDL_GL_SwapWindow(window);
        gl.Finish();
        auto picture = screenshot(folder.path);
        if (!picture)
            return false;
        // The screenshot covers the whole screen, so the window's position is added to reach its
        // centre.
        seen = picture->at(geometry->x + 160, geometry->y + 120);
        return seen == sdl3_test::Rgb{255, 0, 255};
    });
    EXPECT_TRUE(shown) << seen.r << "," << seen.g << "," << seen.b;

    EXPECT_TRUE(sdl.SDL_GL_DestroyContext(context));
    sdl.SDL_DestroyWindow(window);
}

// Sends pointer, wheel and key input through the X server, collects everything SDL3 reports up to
// the release of Escape and then searches that list. Afterwards it checks pointer warping, the
// icon, the cursor and the clock of the events.
TEST_F(Sdl3StandinWindow, KeysAndMouseThroughXtestArriveAsSdl3Events) {
    auto const& sdl = sdl3();
    // Read before any input is sent, as the lower bound for the event times checked at the end.
    Uint64 started_ms = sdl.SDL_GetTicks();
    SDL_Window* window = sdl.SDL_CreateWindow("standin input", 400, 300, 0);
    ASSERT_NE(window, nullptr) << sdl.SDL_GetError();
    Uint32 id = sdl.SDL_GetWindowID(window);
    auto x_window = sdl3_test::find_x_window("standin input");
    ASSERT_TRUE(x_window.has_value());
    // No window manager runs: give the window the keyboard ourselves and wait until it has it.
    ASSERT_EQ(sdl3_test::run_command({"xdotool", "windowfocus", "--sync", *x_window}).exit_code, 0);
    auto geometry = sdl3_test::window_geometry(*x_window);
    ASSERT_TRUE(geometry.has_value());
    // Drops the events of creating and focusing the window, so that the list below starts with the
    // injected input.
    pump();

    // XTEST input (no --window): what a player's devices would send.
    auto xdotool = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return sdl3_test::run_command(arguments).exit_code;
    };
    // The offset from the window's corner is what SDL3 should report: the pointer has to arrive at
    // (100, 50) inside the window.
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(geometry->x + 100),
                       std::to_string(geometry->y + 50)}),
              0);
    // Button 3 is the right button for X as well as for SDL.
    ASSERT_EQ(xdotool({"click", "3"}), 0);
    // Button 4 is one tick of the wheel away from the player.
    ASSERT_EQ(xdotool({"click", "4"}), 0);
    ASSERT_EQ(xdotool({"key", "shift+a", "Return", "F1", "Escape"}), 0);

    std::vector<SDL_Event> events;
    bool complete = sdl3_test::wait_until([&] {
        SDL_Event event;
        while (sdl.SDL_PollEvent(&event)) {
            events.push_back(event);
            // Escape is the last key sent, so its release shows that the input before it has
            // arrived too.
            if (event.type == SDL_EVENT_KEY_UP && event.key.key == SDLK_ESCAPE)
                return true;
        }
        return false;
    });
    ASSERT_TRUE(complete) << events.size() << " events";

    // Gives the first match or null. The result points into the list, which must not grow while
    // such pointers are in use.
    auto find = [&](auto predicate) -> SDL_Event const* {
        for (auto const& event : events) {
            if (predicate(event))
                return &event;
        }
        return nullptr;
    };
    auto const* motion = find([&](SDL_Event const& e) {
        return e.type == SDL_EVENT_MOUSE_MOTION && e.motion.x == 100.0f && e.motion.y == 50.0f;
    });
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->motion.windowID, id);

    auto const* press =
        find([](SDL_Event const& e) { return e.type == SDL_EVENT_MOUSE_BUTTON_DOWN; });
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->button.button, SDL_BUTTON_RIGHT);
    EXPECT_TRUE(press->button.down);
    EXPECT_FLOAT_EQ(press->button.x, 100.0f);
    EXPECT_FLOAT_EQ(press->button.y, 50.0f);
    EXPECT_EQ(press->button.windowID, id);
    auto const* release =
        find([](SDL_Event const& e) { return e.type == SDL_EVENT_MOUSE_BUTTON_UP; });
    ASSERT_NE(release, nullptr);
    EXPECT_FALSE(release->button.down);
    auto const* wheel = find([](SDL_Event const& e) { return e.type == SDL_EVENT_MOUSE_WHEEL; });
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->wheel.windowID, id);
    // A tick away from the player counts as positive, in the precise and in the whole amount.
    EXPECT_FLOAT_EQ(wheel->wheel.y, 1.0f);
    EXPECT_EQ(wheel->wheel.integer_y, 1);
    EXPECT_EQ(wheel->wheel.integer_x, 0);
    EXPECT_FLOAT_EQ(wheel->wheel.mouse_x, 100.0f);

    struct {
        SDL_Keycode key;
        SDL_Scancode scancode;
        // Shift is held for the first key alone and must be gone from the modifiers of the keys
        // after it.
        bool shifted;
    } const keys[] = {
        {SDLK_A, SDL_SCANCODE_A, true},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, false},
        {SDLK_F1, SDL_SCANCODE_F1, false},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false},
    };
    for (auto const& expected : keys) {
        SCOPED_TRACE(expected.key);
        auto const* down = find([&](SDL_Event const& e) {
            return e.type == SDL_EVENT_KEY_DOWN && e.key.key == expected.key;
        });
        ASSERT_NE(down, nullptr);
        EXPECT_EQ(down->key.scancode, expected.scancode);
        EXPECT_TRUE(down->key.down);
        EXPECT_EQ(down->key.windowID, id);
        EXPECT_EQ((down->key.mod & SDL_KMOD_LSHIFT) != 0, expected.shifted);
        EXPECT_NE(find([&](SDL_Event const& e) {
                      return e.type == SDL_EVENT_KEY_UP && e.key.key == expected.key && !e.key.down;
                  }),
                  nullptr);
    }
    // Warping drops the fraction of the position.
    struct {
        float x, y;
        // The expected pixel inside the window: 123.6 has to end at 123, where rounding would give
        // 124.
        int pixel_x, pixel_y;
    } const warps[] = {{123.6f, 45.2f, 123, 45}, {10.5f, 99.99f, 10, 99}, {99.99f, 10.5f, 99, 10}};
    for (auto const& warp : warps) {
        SCOPED_TRACE(warp.x);
        sdl.SDL_WarpMouseInWindow(window, warp.x, warp.y);
        std::string location;
        // The X server moves the pointer in its own time, so the position is polled.
        bool warped = sdl3_test::wait_until([&] {
            location = sdl3_test::run_command({"xdotool", "getmouselocation", "--shell"}).output;
            // The newline belongs to the search text: without it, an expected X=12 would also
            // match X=123.
            return location.find("X=" + std::to_string(geometry->x + warp.pixel_x) + "\n") !=
                       std::string::npos &&
                   location.find("Y=" + std::to_string(geometry->y + warp.pixel_y) + "\n") !=
                       std::string::npos;
        });
        EXPECT_TRUE(warped) << location;
    }

    // X11 takes window icons.
    SDL_Surface* icon = sdl.SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(sdl.SDL_SetWindowIcon(window, icon)) << sdl.SDL_GetError();
    sdl.SDL_DestroySurface(icon);
    EXPECT_TRUE(sdl.SDL_HideCursor());
    EXPECT_TRUE(sdl.SDL_ShowCursor());

    // Timestamps are nanoseconds on SDL_GetTicks's clock.
    EXPECT_LE(events.back().common.timestamp, sdl.SDL_GetTicks() * 1'000'000);
    // With the check above, this places the last event between the start of the test and now, in
    // nanoseconds made from the millisecond clock.
    EXPECT_GE(events.back().common.timestamp, started_ms * 1'000'000);
    sdl.SDL_DestroyWindow(window);
}

// The renderer on each way it can reach a screen.
struct RendererCase {
    char const* video_driver;
    char const* renderer;
};

// Starts and stops SDL around each test, with the video driver of the current case. The renderer's
// name is used later, when the test creates the renderer.
class Sdl3StandinRenderer : public testing::TestWithParam<RendererCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdl3().SDL_SetHint("SDL_VIDEO_DRIVER", GetParam().video_driver));
        ASSERT_TRUE(sdl3().SDL_Init(SDL_INIT_VIDEO)) << sdl3().SDL_GetError();
    }
    void TearDown() override { sdl3().SDL_Quit(); }
};

// 640 x 480 letterboxed into 1000 x 600: scale 1.25, bars of 100 pixels left and right. The
// read-back covers the 800 x 600 viewport between them.
constexpr int window_w = 1000, window_h = 600;
// The smaller of 1000 / 640 = 1.5625 and 600 / 480 = 1.25, so that the whole logical area fits.
// The width then takes 640 * 1.25 = 800 pixels, which leaves 200 for the two bars.
constexpr float scale = 1.25f;

// Viewport pixels of logical coordinates.
int to_x(float logical) {
    // The bar is not added, because the read-back begins at the viewport's left edge. Fractions
    // are cut off: 35 gives 43.75 and so pixel 43.
    return static_cast<int>(logical * scale);
}
int to_y(float logical) {
    return static_cast<int>(logical * scale);
}

// A pixel of a read-back surface as 0xRRGGBB, decoded by the format the surface names.
Uint32 rgb_at(SDL_Surface const* surface, int x, int y) {
    // The pitch counts bytes and may exceed the width, so the row is found in bytes before the
    // cast to 32-bit pixels.
    auto const* row =
        reinterpret_cast<Uint32 const*>(static_cast<char const*>(surface->pixels) +
                                        static_cast<std::ptrdiff_t>(y) * surface->pitch);
    Uint32 value = row[x];
    constexpr SDL_PixelFormat xbgr8888 = 0x16561804;
    switch (surface->format) {
    case SDL_PIXELFORMAT_ARGB8888:
    case SDL_PIXELFORMAT_XRGB8888:
        // Red, green and blue are already in the wanted order; the top byte is dropped.
        return value & 0xFFFFFF;
    case SDL_PIXELFORMAT_ABGR8888:
    case xbgr8888:
        // Red sits in the lowest byte here, so red and blue change places: 0xFF0000FF becomes
        // 0xFF0000.
        return (value & 0xFF) << 16 | (value & 0xFF00) | ((value >> 16) & 0xFF);
    default:
        ADD_FAILURE() << "unexpected format " << std::hex << surface->format;
        return 0;
    }
}

// Draws a scene in logical coordinates, reads the viewport back and compares chosen pixels with
// positions worked out by hand. It ends with the conversion of coordinates between window and
// logical area.
TEST_P(Sdl3StandinRenderer, LetterboxedDrawingLandsAtComputedPixels) {
    auto const& sdl = sdl3();
    SDL_Window* window = sdl.SDL_CreateWindow("standin renderer", window_w, window_h, 0);
    ASSERT_NE(window, nullptr) << sdl.SDL_GetError();
    SDL_Renderer* renderer = sdl.SDL_CreateRenderer(window, GetParam().renderer);
    ASSERT_NE(renderer, nullptr) << sdl.SDL_GetError();
    // Set before anything is drawn, since the coordinates of the scene below are all logical.
    ASSERT_TRUE(sdl.SDL_SetRenderLogicalPresentation(renderer, 640, 480,
                                                     SDL_LOGICAL_PRESENTATION_LETTERBOX));

    EXPECT_TRUE(sdl.SDL_SetRenderVSync(renderer, 0));
    // Without blending, a colour replaces what lies under it and can be compared directly.
    EXPECT_TRUE(sdl.SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE));
    sdl.SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    ASSERT_TRUE(sdl.SDL_RenderClear(renderer));
    // Everything drawn is clipped to the logical area.
    sdl.SDL_SetRenderDrawColor(renderer, 0, 0, 128, 255);
    // Reaches from -500 to 1500 both ways and so covers the logical area completely; navy must
    // therefore show at both edges of the viewport.
    SDL_FRect huge{-500, -500, 2000, 2000};
    ASSERT_TRUE(sdl.SDL_RenderFillRect(renderer, &huge));
    sdl.SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
    // Covers viewport pixels 12.5 to 137.5 across. The probe just outside, at 112 * 1.25 = 140,
    // must still be navy.
    SDL_FRect red{10, 10, 100, 50};
    ASSERT_TRUE(sdl.SDL_RenderFillRect(renderer, &red));
    sdl.SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
    ASSERT_TRUE(sdl.SDL_RenderLine(renderer, 0, 200.4f, 639, 200.4f));
    sdl.SDL_SetRenderDrawColor(renderer, 255, 255, 0, 255);
    SDL_FRect outline{500, 20, 100, 60};
    ASSERT_TRUE(sdl.SDL_RenderRect(renderer, &outline));

    // A streaming RGB565 texture of four quadrants: red, green / blue, white.
    SDL_Texture* texture =
        sdl.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, 4, 4);
    ASSERT_NE(texture, nullptr) << sdl.SDL_GetError();
    Uint16 texels[16];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // RGB565 keeps red in the top five bits, green in the middle six and blue in the
            // lowest five.
            Uint16 colour = y < 2 ? (x < 2 ? 0xF800 : 0x07E0) : (x < 2 ? 0x001F : 0xFFFF);
            texels[y * 4 + x] = colour;
        }
    }
    // The 8 is the length of a row in bytes: four texels of two bytes.
    ASSERT_TRUE(sdl.SDL_UpdateTexture(texture, nullptr, texels, 8));
    // The texture is enlarged from 4 to 200 pixels a side; taking the nearest texel keeps the
    // quadrants free of mixed colours.
    ASSERT_TRUE(sdl.SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST));
    // Each quadrant is 80 units wide, so their centres lie at 360 and 440 across and at 280 and
    // 360 down, where the probes are.
    SDL_FRect where{320, 240, 160, 160};
    ASSERT_TRUE(sdl.SDL_RenderTexture(renderer, texture, nullptr, &where));

    // Debug text in yellow; from U+00BE on, as for a character the font lacks, the checker.
    sdl.SDL_SetRenderDrawColor(renderer, 255, 255, 0, 255);
    // Twelve bytes but seven characters, so the drawing has to advance one cell per UTF-8
    // character and not per byte.
    std::string const text = "Hg?\xE2\x98\xBA\xC3\xA9\xC2\xBD\xC2\xBE";
    ASSERT_TRUE(sdl.SDL_RenderDebugText(renderer, 16, 420, text.c_str()));

    // Premultiplied colour over navy: the colour added, the navy darkened by its alpha.
    ASSERT_TRUE(sdl.SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND_PREMULTIPLIED));
    // The alpha of 128 leaves 127/255 of the navy: red is 100 + 0 = 0x64, and blue is 128 *
    // 127/255, about 64 = 0x40. That is the 0x640040 of the probe.
    sdl.SDL_SetRenderDrawColor(renderer, 100, 0, 0, 128);
    SDL_FRect premultiplied{200, 300, 40, 40};
    ASSERT_TRUE(sdl.SDL_RenderFillRect(renderer, &premultiplied));
    ASSERT_TRUE(sdl.SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE));

    // Over the left bar, outside the viewport, there is nothing to read.
    SDL_Rect over_the_bar{0, 0, 10, 10};
    EXPECT_EQ(sdl.SDL_RenderReadPixels(renderer, &over_the_bar), nullptr);
    SDL_Rect across_the_edge{50, 0, 100, 10};
    // The rectangle is in window pixels and spans 50 to 149. The viewport begins at 100, so 50 of
    // its 100 columns are left.
    SDL_Surface* edge = sdl.SDL_RenderReadPixels(renderer, &across_the_edge);
    ASSERT_NE(edge, nullptr) << sdl.SDL_GetError();
    EXPECT_EQ(edge->w, 50);
    EXPECT_EQ(edge->h, 10);
    sdl.SDL_DestroySurface(edge);

    // Without a rectangle the whole viewport is read, bars excluded, hence 800 x 600.
    SDL_Surface* shot = sdl.SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(shot, nullptr) << sdl.SDL_GetError();
    if (std::string_view(GetParam().renderer) == "opengl") {
        EXPECT_EQ(shot->format, SDL_PIXELFORMAT_ABGR8888);
    }
    ASSERT_EQ(shot->w, 800);
    ASSERT_EQ(shot->h, 600);
    auto rgb = [&](int x, int y) { return rgb_at(shot, x, y); };
    constexpr Uint32 navy = 0x000080, red_pixel = 0xFF0000, green = 0x00FF00, blue = 0x0000FF,
                     white = 0xFFFFFF, yellow = 0xFFFF00;

    struct {
        char const* what;
        int x, y;
        Uint32 colour;
    } const probes[] = {
        {"left edge of the viewport", 0, 300, navy},
        {"right edge of the viewport", 799, 300, navy},
        {"premultiplied", to_x(220), to_y(320), 0x640040},
        {"logical area", to_x(300), to_y(100), navy},
        {"filled rectangle", to_x(60), to_y(35), red_pixel},
        {"just outside the rectangle", to_x(112), to_y(35), navy},
        {"texture top left", to_x(360), to_y(280), red_pixel},
        {"texture top right", to_x(440), to_y(280), green},
        {"texture bottom left", to_x(360), to_y(360), blue},
        {"texture bottom right", to_x(440), to_y(360), white},
        {"outline top edge", to_x(550), to_y(20), yellow},
        {"outline left edge", to_x(500), to_y(50), yellow},
        {"inside the outline", to_x(550), to_y(50), navy},
    };
    // RGB565 widens by repeating its top bits: full channels are 0xFF. Blending may round a
    // step either way.
    auto near = [](Uint32 seen, Uint32 wanted) {
        // Compares one channel at a time: 0x63003F is close to 0x640040, though the two numbers
        // lie far apart as wholes.
        for (int shift : {0, 8, 16}) {
            int a = (seen >> shift) & 0xFF, b = (wanted >> shift) & 0xFF;
            if (std::abs(a - b) > 1)
                return false;
        }
        return true;
    };
    for (auto const& probe : probes) {
        // The start of a probe's name selects the exact comparison, so renaming a texture probe,
        // or naming another one this way, changes how it is checked.
        if (std::string_view(probe.what).starts_with("texture")) {
            EXPECT_EQ(rgb(probe.x, probe.y), probe.colour)
                << probe.what << " at " << probe.x << "," << probe.y;
            continue;
        }
        EXPECT_PRED2(near, rgb(probe.x, probe.y), probe.colour)
            << probe.what << " at " << probe.x << "," << probe.y;
    }

    // The one-pixel line lies on row 250 (200.4 * 1.25), give or take a row.
    int line_rows = 0;
    // Column 500 is logical 400, well within the line and clear of the other shapes. The count
    // allows for 250.5 falling on either row, or on both.
    for (int y = 245; y <= 255; ++y)
        line_rows += rgb(500, y) == green;
    EXPECT_GE(line_rows, 1);
    EXPECT_LE(line_rows, 2);

    // Each 8 x 8 cell of the font becomes 10 x 10 pixels; probe the centre of every font pixel.
    unsigned const glyphs[] = {'H', 'g', '?', 0, 0, 0xBD, 0};
    for (std::size_t cell = 0; cell < std::size(glyphs); ++cell) {
        // A zero in the list marks a cell that must show the checker. Other characters index the
        // font from its first character on.
        auto const& rows =
            glyphs[cell] ? debug_font[glyphs[cell] - debug_font_first] : debug_font_checker;
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                // The highest bit of a row is its leftmost pixel.
                bool ink = rows[row] & (0x80 >> column);
                // Adding half a unit aims at the middle of a font pixel, which is 1.25 screen
                // pixels wide. The first one, at 16.5 and 420.5, gives 20.625 and 525.625, so
                // pixel (20, 525).
                float x = 16 + cell * 8 + column + 0.5f, y = 420 + row + 0.5f;
                int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
                EXPECT_EQ(rgb(px, py), ink ? yellow : navy)
                    << "glyph " << cell << " row " << row << " column " << column;
            }
        }
    }
    sdl.SDL_DestroySurface(shot);

    // Coordinates both ways.
    float wx = 0, wy = 0;
    // Going to the window adds the left bar: 320 * 1.25 + 100 = 500, and 240 * 1.25 = 300 with no
    // bar above.
    ASSERT_TRUE(sdl.SDL_RenderCoordinatesToWindow(renderer, 320, 240, &wx, &wy));
    EXPECT_FLOAT_EQ(wx, 500.0f);
    EXPECT_FLOAT_EQ(wy, 300.0f);
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.windowID = sdl.SDL_GetWindowID(window);
    event.motion.x = 600;
    event.motion.y = 150;
    event.motion.xrel = 5;
    event.motion.yrel = -10;
    // Positions lose the bar before scaling, (600 - 100) / 1.25 = 400, while relative motion is
    // scaled alone: 5 / 1.25 = 4 and -10 / 1.25 = -8.
    ASSERT_TRUE(sdl.SDL_ConvertEventToRenderCoordinates(renderer, &event));
    EXPECT_FLOAT_EQ(event.motion.x, 400.0f);
    EXPECT_FLOAT_EQ(event.motion.y, 120.0f);
    EXPECT_FLOAT_EQ(event.motion.xrel, 4.0f);
    EXPECT_FLOAT_EQ(event.motion.yrel, -8.0f);
    SDL_Event other_window = event;
    // An event of another window must come back unchanged, and the call still succeeds. The x is
    // set to 600 again because the copy was taken after the conversion.
    other_window.motion.windowID += 1000;
    other_window.motion.x = 600;
    ASSERT_TRUE(sdl.SDL_ConvertEventToRenderCoordinates(renderer, &other_window));
    EXPECT_FLOAT_EQ(other_window.motion.x, 600.0f);

    EXPECT_TRUE(sdl.SDL_RenderPresent(renderer));
    // The texture belongs to the renderer and the renderer to the window, so they are destroyed in
    // that order.
    sdl.SDL_DestroyTexture(texture);
    sdl.SDL_DestroyRenderer(renderer);
    sdl.SDL_DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Sdl3StandinRenderer,
                         testing::Values(RendererCase{"x11", "opengl"},
                                         RendererCase{"x11", "software"},
                                         RendererCase{"offscreen", "software"}),
                         [](auto const& info) {
                             // Builds names such as x11_opengl. Test names have to be unique and
                             // may hold letters, digits and underscores, which a new case must
                             // respect.
                             return std::string(info.param.video_driver) + "_" +
                                    info.param.renderer;
                         });

} // namespace
