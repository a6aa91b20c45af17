// SDL3's behaviour without a screen, through SDL3 names only: displays, surfaces, the preference
// folder, key names, the software renderer's presentation, scale, blend modes and read-back, and
// the window icon on the offscreen driver. These hold on a real SDL3 3.4 as on the stand-in.

#include "support.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using sdl3_test::sdl3;

// SDL3 reads the environment from a copy taken on first use: everything the tests want it to
// see is set before the first call.
std::string const& data_home() {
    // Created at the first call and kept until the program ends, so the path stays the same for
    // all tests here.
    static sdl3_test::TemporaryFolder folder;
    return folder.path;
}

// SDL is started once for the whole suite and shared by its tests. State set on a renderer or
// window goes away with it, so each test makes its own and destroys them before it ends.
class Sdl3StandinHeadless : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(data_home().empty());
        // Both variables must be in place before SDL_Init below, since later changes are not seen.
        // The offscreen driver lets windows be made without a screen, and XDG_DATA_HOME is the
        // base of the preference folder.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        setenv("XDG_DATA_HOME", data_home().c_str(), 1);
        ASSERT_TRUE(sdl3().SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) << sdl3().SDL_GetError();
    }

    static void TearDownTestSuite() { sdl3().SDL_Quit(); }
};

TEST_F(Sdl3StandinHeadless, DisplaysHaveIdsFromOneAndModesWithFloatRates) {
    int count = 0;
    SDL_DisplayID* displays = sdl3().SDL_GetDisplays(&count);
    ASSERT_NE(displays, nullptr) << sdl3().SDL_GetError();
    ASSERT_GE(count, 1);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(displays[i], static_cast<SDL_DisplayID>(i + 1));
    // The array ends with a 0, which is no display's id; count leaves that entry out.
    EXPECT_EQ(displays[count], 0u);
    SDL_DisplayID primary = sdl3().SDL_GetPrimaryDisplay();
    EXPECT_EQ(primary, displays[0]);
    // The caller owns the array. The primary id was copied out as a value, so it can be used after
    // this.
    sdl3().SDL_free(displays);

    SDL_DisplayMode const* mode = sdl3().SDL_GetCurrentDisplayMode(primary);
    ASSERT_NE(mode, nullptr) << sdl3().SDL_GetError();
    EXPECT_EQ(mode->displayID, primary);
    EXPECT_GT(mode->w, 0);
    EXPECT_GT(mode->h, 0);
    EXPECT_FLOAT_EQ(mode->pixel_density, 1.0f);
    // The float rate must agree with the exact fraction: 60000 over 1001, for example, gives about
    // 59.94. A zero denominator means the rate is unknown; it cannot be divided by, and the float
    // has to be 0.
    if (mode->refresh_rate_denominator != 0) {
        EXPECT_FLOAT_EQ(mode->refresh_rate, static_cast<float>(mode->refresh_rate_numerator) /
                                                mode->refresh_rate_denominator);
    } else {
        EXPECT_EQ(mode->refresh_rate, 0.0f);
    }
    // Asking again gives the same record, still valid.
    EXPECT_EQ(sdl3().SDL_GetCurrentDisplayMode(primary), mode);

    SDL_Rect bounds{};
    ASSERT_TRUE(sdl3().SDL_GetDisplayUsableBounds(primary, &bounds));
    EXPECT_GT(bounds.w, 0);
    EXPECT_GT(bounds.h, 0);

    SDL_Window* window = sdl3().SDL_CreateWindow("display", 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(sdl3().SDL_GetDisplayForWindow(window), primary);
    sdl3().SDL_DestroyWindow(window);
}

TEST_F(Sdl3StandinHeadless, BadDisplayIdsFailWithAReason) {
    // 0 is SDL's invalid id, and 99 lies far past the ids counted up from one.
    for (SDL_DisplayID id : {0u, 99u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(sdl3().SDL_GetCurrentDisplayMode(id), nullptr);
        EXPECT_STRNE(sdl3().SDL_GetError(), "");
        SDL_Rect bounds{};
        EXPECT_FALSE(sdl3().SDL_GetDisplayUsableBounds(id, &bounds));
    }
}

TEST_F(Sdl3StandinHeadless, SurfacesShowTheirPixelsInTheSdl3Layout) {
    SDL_Surface* surface = sdl3().SDL_CreateSurface(4, 3, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr) << sdl3().SDL_GetError();
    EXPECT_EQ(surface->format, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_EQ(surface->w, 4);
    EXPECT_EQ(surface->h, 3);
    // Four pixels of four bytes each, with no padding at the end of the row.
    EXPECT_EQ(surface->pitch, 16);
    EXPECT_EQ(surface->refcount, 1);
    // What a caller without these declarations reads at the fixed offset.
    void* pixels_at_offset = *reinterpret_cast<void**>(reinterpret_cast<char*>(surface) + 24);
    ASSERT_NE(pixels_at_offset, nullptr);
    // On a 64-bit build flags, format, w, h and pitch take 4 bytes each, 20 in all, and the
    // alignment of an 8-byte pointer moves pixels to offset 24.
    EXPECT_EQ(pixels_at_offset, surface->pixels);

    // Drawing through a software renderer on the surface lands in those pixels.
    SDL_Renderer* renderer = sdl3().SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << sdl3().SDL_GetError();
    ASSERT_TRUE(sdl3().SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255));
    ASSERT_TRUE(sdl3().SDL_RenderClear(renderer));
    ASSERT_TRUE(sdl3().SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255));
    // Columns 2 and 3 over all three rows, so pixel 0 of the first row keeps the blue of the clear
    // and pixel 3 turns red.
    SDL_FRect right_half{2, 0, 2, 3};
    ASSERT_TRUE(sdl3().SDL_RenderFillRect(renderer, &right_half));
    // Drawing calls may be queued; without the flush the memory read below could still hold the
    // old pixels.
    ASSERT_TRUE(sdl3().SDL_FlushRenderer(renderer));
    auto const* row = static_cast<Uint32 const*>(pixels_at_offset);
    // The mask drops the alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(row[0] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(row[3] & 0xFFFFFF, 0xFF0000u);

    SDL_Surface* converted = sdl3().SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGB565);
    ASSERT_NE(converted, nullptr) << sdl3().SDL_GetError();
    EXPECT_EQ(converted->format, SDL_PIXELFORMAT_RGB565);
    auto const* converted_row = static_cast<Uint16 const*>(converted->pixels);
    // RGB565 keeps blue in the low five bits and red in the top five, so full blue is 0x001F and
    // full red is 0xF800.
    EXPECT_EQ(converted_row[0], 0x001F);
    EXPECT_EQ(converted_row[3], 0xF800);
    sdl3().SDL_DestroySurface(converted);
    // The renderer draws into the surface, so it goes first.
    sdl3().SDL_DestroyRenderer(renderer);
    sdl3().SDL_DestroySurface(surface);

    // Two pixels of two bytes make the pitch of 4. The surface uses this array itself, as the
    // pointer check shows, so the array must outlive it and is not released with it.
    Uint16 buffer[2 * 2] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    SDL_Surface* wrapped = sdl3().SDL_CreateSurfaceFrom(2, 2, SDL_PIXELFORMAT_RGB565, buffer, 4);
    ASSERT_NE(wrapped, nullptr) << sdl3().SDL_GetError();
    EXPECT_EQ(wrapped->pixels, buffer);
    EXPECT_EQ(wrapped->pitch, 4);
    sdl3().SDL_DestroySurface(wrapped);
}

// Converts one pixel per case from RGB565 to ARGB8888. For 0x8410 the channels are 16, 32 and 16:
// red and blue become 16 << 3 | 16 >> 2 = 132 (0x84), green becomes 32 << 2 | 32 >> 4 = 130
// (0x82). Repeating the top bits also takes a full 31 to 255 instead of 248. Alpha, which the
// source lacks, comes out as 0xFF.
TEST_F(Sdl3StandinHeadless, Rgb565WidensByRepeatingTheTopBits) {
    struct {
        Uint16 rgb565;
        Uint32 argb;
    } const cases[] = {
        {0x07E0, 0xFF00FF00}, {0xFFFF, 0xFFFFFFFF}, {0xF800, 0xFFFF0000},
        {0x001F, 0xFF0000FF}, {0x8410, 0xFF848284}, {0x0000, 0xFF000000},
    };
    constexpr int count = static_cast<int>(std::size(cases));
    Uint16 pixels[count];
    for (int i = 0; i < count; ++i)
        pixels[i] = cases[i].rgb565;
    // All cases form one row, so the pitch is the size of the whole array: six pixels of two
    // bytes, 12.
    SDL_Surface* source = sdl3().SDL_CreateSurfaceFrom(count, 1, SDL_PIXELFORMAT_RGB565, pixels,
                                                       static_cast<int>(sizeof pixels));
    ASSERT_NE(source, nullptr) << sdl3().SDL_GetError();
    SDL_Surface* wide = sdl3().SDL_ConvertSurface(source, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(wide, nullptr) << sdl3().SDL_GetError();
    ASSERT_EQ(wide->format, SDL_PIXELFORMAT_ARGB8888);
    // With a single row the index needs no pitch.
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(static_cast<Uint32 const*>(wide->pixels)[i], cases[i].argb)
            << std::hex << cases[i].rgb565;
    }
    sdl3().SDL_DestroySurface(wide);
    sdl3().SDL_DestroySurface(source);
}

TEST_F(Sdl3StandinHeadless, PreferenceFolderComesFromTheEnvironmentAtFirstUse) {
    // A variable set once SDL3 has started is not seen.
    sdl3_test::TemporaryFolder late;
    setenv("XDG_DATA_HOME", late.path.c_str(), 1);
    char* path = sdl3().SDL_GetPrefPath("Some Maker", "Some Game");
    // Put back before the first assertion that can leave the test, so a failure does not leave the
    // late folder in the environment.
    setenv("XDG_DATA_HOME", data_home().c_str(), 1);
    ASSERT_NE(path, nullptr) << sdl3().SDL_GetError();
    // The path ends with a slash, and the call creates both folder levels, as the check below
    // confirms.
    std::string expected = data_home() + "/Some Maker/Some Game/";
    EXPECT_EQ(std::string(path), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_FALSE(std::filesystem::exists(late.path + "/Some Maker"));
    // The returned string belongs to the caller.
    sdl3().SDL_free(path);

    char* without_org = sdl3().SDL_GetPrefPath("", "Other Game");
    ASSERT_NE(without_org, nullptr) << sdl3().SDL_GetError();
    // An empty organisation adds no level of its own, and no double slash either.
    EXPECT_EQ(std::string(without_org), data_home() + "/Other Game/");
    sdl3().SDL_free(without_org);

    // The application name is required: null gives a null path and an error text.
    EXPECT_EQ(sdl3().SDL_GetPrefPath("Some Maker", nullptr), nullptr);
    EXPECT_STRNE(sdl3().SDL_GetError(), "");
}

TEST_F(Sdl3StandinHeadless, KeyNamesAndTicks) {
    struct {
        SDL_Keycode key;
        char const* name;
    } const cases[] = {
        {SDLK_A, "A"},           {SDLK_F1, "F1"},     {SDLK_RETURN, "Return"},
        {SDLK_ESCAPE, "Escape"}, {SDLK_LEFT, "Left"}, {SDLK_SPACE, "Space"},
    };
    for (auto const& test_case : cases)
        EXPECT_STREQ(sdl3().SDL_GetKeyName(test_case.key), test_case.name);

    // Ticks are milliseconds, and SDL_Delay waits at least as long as asked, so there is a lower
    // bound but no upper one that a busy machine could break.
    Uint64 before = sdl3().SDL_GetTicks();
    sdl3().SDL_Delay(20);
    EXPECT_GE(sdl3().SDL_GetTicks() - before, 20u);
}

TEST_F(Sdl3StandinHeadless, SoftwareRendererLetterboxesTheLogicalSize) {
    // 800 x 500 holding 640 x 480: the scale is 500 / 480 and the bars are left and right.
    SDL_Surface* target = sdl3().SDL_CreateSurface(800, 500, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(target, nullptr);
    SDL_Renderer* renderer = sdl3().SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(sdl3().SDL_SetRenderLogicalPresentation(renderer, 640, 480,
                                                        SDL_LOGICAL_PRESENTATION_LETTERBOX));
    // SDL_RenderClear fills the whole target whatever the presentation, so the bars are known to
    // be black before the green is drawn.
    sdl3().SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    sdl3().SDL_RenderClear(renderer);
    sdl3().SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
    // In logical units, and larger than 640 x 480 on every side, so nothing but the clipping to
    // the letterboxed area can keep the bars black.
    SDL_FRect everything{-100, -100, 1000, 1000};
    ASSERT_TRUE(sdl3().SDL_RenderFillRect(renderer, &everything));
    sdl3().SDL_FlushRenderer(renderer);

    double scale = 500.0 / 480.0;
    // 640 x 500 / 480 is about 666.67 pixels, which leaves 66.67 on each side; the cast makes that
    // 66. The probes keep two or three pixels away from the edge so that its rounding does not
    // matter.
    int left = static_cast<int>((800 - 640 * scale) / 2);
    // The pitch is in bytes and a pixel has four, hence the division. The mask drops the unused
    // top byte of XRGB8888.
    auto pixel = [&](int x, int y) {
        return static_cast<Uint32 const*>(target->pixels)[y * target->pitch / 4 + x] & 0xFFFFFF;
    };
    // Drawing stays inside the letterboxed area.
    EXPECT_EQ(pixel(left - 2, 250), 0x000000u);
    EXPECT_EQ(pixel(left + 2, 250), 0x00FF00u);
    EXPECT_EQ(pixel(800 - left - 3, 250), 0x00FF00u);
    EXPECT_EQ(pixel(800 - left + 2, 250), 0x000000u);
    sdl3().SDL_DestroyRenderer(renderer);
    sdl3().SDL_DestroySurface(target);
}

TEST_F(Sdl3StandinHeadless, UnknownRendererNameFailsWithTheName) {
    SDL_Window* window = sdl3().SDL_CreateWindow("no renderer", 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(sdl3().SDL_CreateRenderer(window, "nonexistent,alsomissing"), nullptr);
    // The error must quote the whole list as it was asked for, not just one of its names.
    EXPECT_NE(std::string(sdl3().SDL_GetError()).find("nonexistent,alsomissing"),
              std::string::npos);
    // A list falls through to the first driver that exists.
    SDL_Renderer* renderer = sdl3().SDL_CreateRenderer(window, "nonexistent,software");
    EXPECT_NE(renderer, nullptr) << sdl3().SDL_GetError();
    // The renderer belongs to the window, so it is destroyed before it.
    sdl3().SDL_DestroyRenderer(renderer);
    sdl3().SDL_DestroyWindow(window);
}

} // namespace

namespace {

// A software renderer on an 800 x 500 surface; the pixel's colour without alpha.
struct SurfaceCanvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;

    // If either step fails renderer stays null, so tests check that one pointer before they draw.
    SurfaceCanvas() {
        surface = sdl3().SDL_CreateSurface(800, 500, SDL_PIXELFORMAT_XRGB8888);
        if (surface)
            renderer = sdl3().SDL_CreateSoftwareRenderer(surface);
    }
    // The renderer goes first because it draws into the surface. Tests destroy their textures
    // before the canvas leaves scope, as those belong to the renderer.
    ~SurfaceCanvas() {
        sdl3().SDL_DestroyRenderer(renderer);
        sdl3().SDL_DestroySurface(surface);
    }
    // Takes surface pixels, not logical units, and checks no bounds: x must be 0 to 799 and y 0 to
    // 499. It reads the memory directly, so flush the renderer first.
    Uint32 at(int x, int y) const {
        return static_cast<Uint32 const*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF;
    }
};

TEST_F(Sdl3StandinHeadless, EveryLogicalPresentationModePlacesTheLogicalArea) {
    constexpr Uint32 black = 0x000000, green = 0x00FF00;
    // A position in target pixels, after scaling and centring, and the colour expected there.
    struct Probe {
        int x, y;
        Uint32 colour;
    };
    struct {
        char const* name;
        SDL_RendererLogicalPresentation mode;
        // In logical units, unlike the probes. In the overscan case the top edge lands at 40 x
        // 1.25 - 50 = 0 and the square covers 12.5 pixels each way, so (5, 5) is green while (5,
        // 20) and (20, 5) stay black.
        SDL_FRect fill;
        std::vector<Probe> probes;
    } const cases[] = {
        // Scales 1.25 across and 500 / 480 down, no bars.
        {"stretch",
         SDL_LOGICAL_PRESENTATION_STRETCH,
         {0, 0, 640, 480},
         {{1, 1, green}, {798, 498, green}}},
        // Scale 500 / 480, bars of 66 pixels left and right.
        {"letterbox",
         SDL_LOGICAL_PRESENTATION_LETTERBOX,
         {0, 0, 640, 480},
         {{64, 250, black}, {68, 250, green}, {730, 250, green}, {736, 250, black}}},
        // Scale 1.25 fills the width; 50 pixels of the height fall off above and below.
        {"overscan",
         SDL_LOGICAL_PRESENTATION_OVERSCAN,
         {0, 40, 10, 10},
         {{5, 5, green}, {5, 20, black}, {20, 5, black}}},
        // Scale 1, centred: 80 pixels left and right, 10 above and below.
        {"integer scale",
         SDL_LOGICAL_PRESENTATION_INTEGER_SCALE,
         {0, 0, 640, 480},
         {{79, 100, black},
          {81, 100, green},
          {100, 9, black},
          {100, 11, green},
          {719, 100, green},
          {721, 100, black}}},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // A new canvas for each case, so neither the mode nor the pixels of the case before carry
        // over.
        SurfaceCanvas canvas;
        ASSERT_NE(canvas.renderer, nullptr) << sdl3().SDL_GetError();
        ASSERT_TRUE(
            sdl3().SDL_SetRenderLogicalPresentation(canvas.renderer, 640, 480, test_case.mode));
        sdl3().SDL_SetRenderDrawColor(canvas.renderer, 0, 0, 0, 255);
        sdl3().SDL_RenderClear(canvas.renderer);
        sdl3().SDL_SetRenderDrawColor(canvas.renderer, 0, 255, 0, 255);
        ASSERT_TRUE(sdl3().SDL_RenderFillRect(canvas.renderer, &test_case.fill));
        sdl3().SDL_FlushRenderer(canvas.renderer);
        for (auto const& probe : test_case.probes)
            EXPECT_EQ(canvas.at(probe.x, probe.y), probe.colour) << probe.x << "," << probe.y;
    }
}

TEST_F(Sdl3StandinHeadless, RenderScaleAndTextureColourModulation) {
    SurfaceCanvas canvas;
    ASSERT_NE(canvas.renderer, nullptr);
    sdl3().SDL_SetRenderDrawColor(canvas.renderer, 0, 0, 0, 255);
    sdl3().SDL_RenderClear(canvas.renderer);
    // At scale 2 this covers 20 to 30 both ways, so (25, 25) is inside while 19 and 31 lie just
    // outside.
    SDL_FRect square{10, 10, 5, 5};
    // Any factor is taken; at zero nothing shows.
    ASSERT_TRUE(sdl3().SDL_SetRenderScale(canvas.renderer, -1.0f, -1.0f));
    // A factor of zero across leaves the white square no width; the negative scale above is
    // accepted but not drawn with.
    ASSERT_TRUE(sdl3().SDL_SetRenderScale(canvas.renderer, 0.0f, 1.0f));
    sdl3().SDL_SetRenderDrawColor(canvas.renderer, 255, 255, 255, 255);
    ASSERT_TRUE(sdl3().SDL_RenderFillRect(canvas.renderer, &square));
    ASSERT_TRUE(sdl3().SDL_SetRenderScale(canvas.renderer, 2.0f, 2.0f));
    sdl3().SDL_SetRenderDrawColor(canvas.renderer, 0, 255, 0, 255);
    ASSERT_TRUE(sdl3().SDL_RenderFillRect(canvas.renderer, &square));

    // A white texture tinted red.
    SDL_Texture* texture = sdl3().SDL_CreateTexture(canvas.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                    SDL_TEXTUREACCESS_STATIC, 2, 2);
    ASSERT_NE(texture, nullptr) << sdl3().SDL_GetError();
    Uint32 white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // The last argument is the pitch: two texels of four bytes.
    ASSERT_TRUE(sdl3().SDL_UpdateTexture(texture, nullptr, white, 8));
    // The tint multiplies each channel: white keeps its red of 255, while green and blue become 0.
    ASSERT_TRUE(sdl3().SDL_SetTextureColorMod(texture, 255, 0, 0));
    // Copies the tinted texels over the target without blending.
    ASSERT_TRUE(sdl3().SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE));
    // The render scale of 2 is still in force and applies to textures too, so this lands at 200 to
    // 220: (210, 210) is red and (199, 210) is still black.
    SDL_FRect where{100, 100, 10, 10};
    ASSERT_TRUE(sdl3().SDL_RenderTexture(canvas.renderer, texture, nullptr, &where));
    sdl3().SDL_FlushRenderer(canvas.renderer);

    EXPECT_EQ(canvas.at(25, 25), 0x00FF00u);
    // Inside the unscaled 10 to 15 square, so it would show a fill that ignored the scale, the
    // white one at factor zero included.
    EXPECT_EQ(canvas.at(10, 12), 0x000000u);
    EXPECT_EQ(canvas.at(19, 25), 0x000000u);
    EXPECT_EQ(canvas.at(31, 25), 0x000000u);
    EXPECT_EQ(canvas.at(210, 210), 0xFF0000u);
    EXPECT_EQ(canvas.at(199, 210), 0x000000u);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(sdl3().SDL_GetRenderDrawColor(canvas.renderer, &r, &g, &b, &a));
    // Still the green set last: the texture's tint is its own and leaves the renderer's draw
    // colour alone.
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0, 255, 0, 255}));
    sdl3().SDL_DestroyTexture(texture);
}

TEST_F(Sdl3StandinHeadless, FullscreenIsTheDesktopSizeAndIconsAreRefused) {
    SDL_DisplayMode const* desktop =
        sdl3().SDL_GetCurrentDisplayMode(sdl3().SDL_GetPrimaryDisplay());
    ASSERT_NE(desktop, nullptr);
    // The numbers are copied out of SDL's record first, so the comparisons below do not rest on
    // what the fullscreen changes do to it.
    int desktop_w = desktop->w, desktop_h = desktop->h;
    SDL_Window* window = sdl3().SDL_CreateWindow("fullscreen", 320, 200, 0);
    ASSERT_NE(window, nullptr);
    SDL_Surface* icon = sdl3().SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(icon, nullptr);
    // The offscreen driver has no window icons.
    EXPECT_FALSE(sdl3().SDL_SetWindowIcon(window, icon));
    EXPECT_STREQ(sdl3().SDL_GetError(), "That operation is not supported");
    // A null icon is refused as well.
    EXPECT_FALSE(sdl3().SDL_SetWindowIcon(window, nullptr));
    sdl3().SDL_DestroySurface(icon);
    // No fullscreen mode was chosen for the window, so it takes the desktop's size instead of
    // switching the display to 320 x 200.
    ASSERT_TRUE(sdl3().SDL_SetWindowFullscreen(window, true));
    int w = 0, h = 0;
    ASSERT_TRUE(sdl3().SDL_GetWindowSize(window, &w, &h));
    EXPECT_EQ(w, desktop_w);
    EXPECT_EQ(h, desktop_h);
    // Leaving it is up to the video driver (SDL2's offscreen one keeps the size).
    EXPECT_TRUE(sdl3().SDL_SetWindowFullscreen(window, false));
    sdl3().SDL_DestroyWindow(window);

    // The flag at creation has the same effect: the 320 x 200 asked for gives way to the desktop
    // size.
    SDL_Window* born_fullscreen = sdl3().SDL_CreateWindow("born", 320, 200, SDL_WINDOW_FULLSCREEN);
    ASSERT_NE(born_fullscreen, nullptr);
    ASSERT_TRUE(sdl3().SDL_GetWindowSize(born_fullscreen, &w, &h));
    EXPECT_EQ(w, desktop_w);
    EXPECT_EQ(h, desktop_h);
    sdl3().SDL_DestroyWindow(born_fullscreen);
}

// Plain ints, so that near can subtract channels and get a negative difference.
struct Colour {
    int r, g, b;
};

// Compares red, green and blue in turn by shifting 16, 8 and 0 bits, and ignores the top byte. A
// difference of up to 2 passes, which leaves room for rounding: a blended 63.7 may be stored as 63
// or 64.
bool near(Uint32 seen, Colour wanted) {
    int const channels[] = {wanted.r, wanted.g, wanted.b};
    for (int i = 0; i < 3; ++i) {
        if (std::abs(static_cast<int>((seen >> (16 - 8 * i)) & 0xFF) - channels[i]) > 2)
            return false;
    }
    return true;
}

TEST_F(Sdl3StandinHeadless, EveryBlendModeDrawsWithItsMeaning) {
    // Each mode's colour over navy (0, 0, 128).
    struct {
        char const* name;
        SDL_BlendMode mode;
        // The source colour and alpha. "None" stores the colour as it is, whatever the alpha; the
        // premultiplied modes do not scale the colour by alpha, so "add premultiplied" adds 100
        // and 50 in full at alpha 0.
        Uint8 r, g, b, a;
        // Worked out per channel on the 0 to 255 scale. "Blend": red 255 x 128 / 255 = 128, blue
        // 128 x 127 / 255, about 64. "Add": red 100 x 128 / 255, about 50, on top of navy's blue
        // 128. "Mod": blue 128 x 128 / 255, about 64; "mul" agrees with it because the source
        // alpha is 255.
        Colour expected;
    } const cases[] = {
        {"none", SDL_BLENDMODE_NONE, 10, 20, 30, 40, {10, 20, 30}},
        {"blend", SDL_BLENDMODE_BLEND, 255, 0, 0, 128, {128, 0, 64}},
        {"add", SDL_BLENDMODE_ADD, 100, 50, 0, 128, {50, 25, 128}},
        {"mod", SDL_BLENDMODE_MOD, 255, 0, 128, 255, {0, 0, 64}},
        {"mul", SDL_BLENDMODE_MUL, 255, 0, 128, 255, {0, 0, 64}},
        {"blend premultiplied", SDL_BLENDMODE_BLEND_PREMULTIPLIED, 100, 0, 0, 128, {100, 0, 64}},
        {"add premultiplied", SDL_BLENDMODE_ADD_PREMULTIPLIED, 100, 50, 0, 0, {100, 50, 128}},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Each mode starts from fresh navy; on a shared canvas the results would blend over those
        // of the mode before.
        SurfaceCanvas canvas;
        ASSERT_NE(canvas.renderer, nullptr);
        sdl3().SDL_SetRenderDrawColor(canvas.renderer, 0, 0, 128, 255);
        sdl3().SDL_RenderClear(canvas.renderer);
        ASSERT_TRUE(sdl3().SDL_SetRenderDrawBlendMode(canvas.renderer, test_case.mode))
            << sdl3().SDL_GetError();
        sdl3().SDL_SetRenderDrawColor(canvas.renderer, test_case.r, test_case.g, test_case.b,
                                      test_case.a);
        SDL_FRect square{10, 10, 20, 20};
        ASSERT_TRUE(sdl3().SDL_RenderFillRect(canvas.renderer, &square));
        // Lines must follow the draw blend mode as fills do; this one is checked at its middle,
        // (150, 50).
        ASSERT_TRUE(sdl3().SDL_RenderLine(canvas.renderer, 100, 50, 200, 50));
        sdl3().SDL_FlushRenderer(canvas.renderer);
        EXPECT_PRED2(near, canvas.at(20, 20), test_case.expected) << std::hex << canvas.at(20, 20);
        EXPECT_PRED2(near, canvas.at(150, 50), test_case.expected)
            << std::hex << canvas.at(150, 50);
        // Outside the square and off the line, so the background must be untouched.
        EXPECT_PRED2(near, canvas.at(40, 40), (Colour{0, 0, 128}));
        // The draw colour is the caller's still.
        Uint8 r = 0, g = 0, b = 0, a = 0;
        sdl3().SDL_GetRenderDrawColor(canvas.renderer, &r, &g, &b, &a);
        EXPECT_EQ((std::array<int, 4>{r, g, b, a}),
                  (std::array<int, 4>{test_case.r, test_case.g, test_case.b, test_case.a}));

        // A texture of that colour blends the same way.
        SDL_Texture* texture = sdl3().SDL_CreateTexture(canvas.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STATIC, 2, 2);
        ASSERT_NE(texture, nullptr);
        // Packs the colour as ARGB8888; the "blend" case gives 0x80FF0000. Widening before the
        // shift matters: a Uint8 would be promoted to int, and 128 << 24 does not fit in one.
        Uint32 texel = Uint32{test_case.a} << 24 | Uint32{test_case.r} << 16 |
                       Uint32{test_case.g} << 8 | test_case.b;
        Uint32 const texels[4] = {texel, texel, texel, texel};
        ASSERT_TRUE(sdl3().SDL_UpdateTexture(texture, nullptr, texels, 8));
        // A texture has a blend mode of its own; the one set for drawing above does not apply to
        // it.
        ASSERT_TRUE(sdl3().SDL_SetTextureBlendMode(texture, test_case.mode))
            << sdl3().SDL_GetError();
        // Clear of the square and the line, so the texture blends over plain navy.
        SDL_FRect where{300, 100, 20, 20};
        ASSERT_TRUE(sdl3().SDL_RenderTexture(canvas.renderer, texture, nullptr, &where));
        sdl3().SDL_FlushRenderer(canvas.renderer);
        EXPECT_PRED2(near, canvas.at(310, 110), test_case.expected)
            << std::hex << canvas.at(310, 110);
        sdl3().SDL_DestroyTexture(texture);
    }

    SurfaceCanvas canvas;
    // Values that name no blend mode must be refused, not accepted and drawn as something else.
    for (SDL_BlendMode unknown : {3u, 0x40u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(sdl3().SDL_SetRenderDrawBlendMode(canvas.renderer, unknown));
    }
}

TEST_F(Sdl3StandinHeadless, ReadPixelsGivesTheViewportInTheTargetsFormat) {
    // 640 x 480 letterboxed into 1000 x 600: the viewport is the 800 x 600 area from x = 100.
    SDL_Surface* target = sdl3().SDL_CreateSurface(1000, 600, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(target, nullptr);
    SDL_Renderer* renderer = sdl3().SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(sdl3().SDL_SetRenderLogicalPresentation(renderer, 640, 480,
                                                        SDL_LOGICAL_PRESENTATION_LETTERBOX));
    sdl3().SDL_SetRenderDrawColor(renderer, 0, 0, 128, 255);
    sdl3().SDL_RenderClear(renderer);
    sdl3().SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
    // The scale is 600 / 480 = 1.25, so these 8 logical units cover 10 target pixels, from x = 100
    // and y = 0.
    SDL_FRect corner{0, 0, 8, 8};
    ASSERT_TRUE(sdl3().SDL_RenderFillRect(renderer, &corner));

    struct {
        char const* name;
        // In target pixels, not logical units; no value stands for a null pointer, which asks for
        // the whole viewport.
        std::optional<SDL_Rect> rect;
        // The size left after clipping to the viewport, which spans x 100 to 900 and y 0 to 600.
        // From x = 50 a width of 100 keeps 100 to 150, so 50; the rectangle at (880, 590) keeps 20
        // x 10.
        int w, h;
        // Red shows that the picture starts at the viewport's corner, where the small square lies,
        // and not at the target's, which is navy.
        Uint32 top_left;
    } const cases[] = {
        {"the whole viewport", std::nullopt, 800, 600, 0xFF0000},
        {"clipped to the viewport", SDL_Rect{50, 0, 100, 10}, 50, 10, 0xFF0000},
        {"inside the viewport", SDL_Rect{200, 100, 30, 20}, 30, 20, 0x000080},
        {"reaching past its right edge", SDL_Rect{880, 590, 100, 100}, 20, 10, 0x000080},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // No flush is needed first, as reading back runs the queued drawing. Each picture is a new
        // surface that the caller destroys.
        SDL_Surface* shot =
            sdl3().SDL_RenderReadPixels(renderer, test_case.rect ? &*test_case.rect : nullptr);
        ASSERT_NE(shot, nullptr) << sdl3().SDL_GetError();
        EXPECT_EQ(shot->format, SDL_PIXELFORMAT_XRGB8888);
        EXPECT_EQ(shot->w, test_case.w);
        EXPECT_EQ(shot->h, test_case.h);
        EXPECT_EQ(static_cast<Uint32 const*>(shot->pixels)[0] & 0xFFFFFF, test_case.top_left);
        sdl3().SDL_DestroySurface(shot);
    }
    // Over the bars, outside the viewport: nothing.
    for (SDL_Rect outside : {SDL_Rect{0, 0, 10, 10}, SDL_Rect{900, 0, 100, 600}}) {
        SCOPED_TRACE(outside.x);
        // The second rectangle starts at x = 900, exactly where the viewport ends: touching the
        // edge without overlapping counts as outside.
        EXPECT_EQ(sdl3().SDL_RenderReadPixels(renderer, &outside), nullptr);
    }
    sdl3().SDL_DestroyRenderer(renderer);
    sdl3().SDL_DestroySurface(target);
}

} // namespace
