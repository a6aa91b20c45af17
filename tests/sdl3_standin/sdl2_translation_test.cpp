// The stand-in's translations that need no screen: events repacked into SDL3's record, gamepad
// ids, GL attribute numbers, displays, surfaces, the preference folder and errors. SDL2's
// offscreen driver stands in for a screen; SDL2 itself (the same copy the stand-in opened) is
// used to inject events and read back what the stand-in told it.

#include "support.h"

#include "sdl3_standin/sdl2_api.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

using sdl3_test::sdl3;
namespace sdl2 = standin::sdl2;

// The few SDL2 calls the tests make themselves, on the copy of SDL2 the stand-in opened.
struct Sdl2Side {
    int (*PushEvent)(sdl2::Event*) = nullptr;
    int (*GL_GetAttribute)(int, int*) = nullptr;
    char* (*strdup)(char const*) = nullptr;
    int (*JoystickAttachVirtual)(int, int, int, int) = nullptr;
    int (*JoystickDetachVirtual)(int) = nullptr;
    sdl2::Sint32 (*JoystickGetDeviceInstanceID)(int) = nullptr;
    void* (*JoystickFromInstanceID)(sdl2::Sint32) = nullptr;
    int (*JoystickSetVirtualAxis)(void*, int, sdl2::Sint16) = nullptr;
    int (*JoystickSetVirtualButton)(void*, int, sdl2::Uint8) = nullptr;
    void (*JoystickUpdate)(void) = nullptr;
    sdl2::Uint64 (*GetTicks64)(void) = nullptr;
};

Sdl2Side const& sdl2_side() {
    static Sdl2Side const side = [] {
        Sdl2Side loaded;
        // RTLD_NOLOAD: only the copy that is already open, never a second one.
        void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!handle)
            return loaded;
        auto find = [&](auto& member, char const* name) {
            member =
                reinterpret_cast<std::remove_reference_t<decltype(member)>>(dlsym(handle, name));
        };
        find(loaded.PushEvent, "SDL_PushEvent");
        find(loaded.GL_GetAttribute, "SDL_GL_GetAttribute");
        find(loaded.strdup, "SDL_strdup");
        find(loaded.JoystickAttachVirtual, "SDL_JoystickAttachVirtual");
        find(loaded.JoystickDetachVirtual, "SDL_JoystickDetachVirtual");
        find(loaded.JoystickGetDeviceInstanceID, "SDL_JoystickGetDeviceInstanceID");
        find(loaded.JoystickFromInstanceID, "SDL_JoystickFromInstanceID");
        find(loaded.JoystickSetVirtualAxis, "SDL_JoystickSetVirtualAxis");
        find(loaded.JoystickSetVirtualButton, "SDL_JoystickSetVirtualButton");
        find(loaded.JoystickUpdate, "SDL_JoystickUpdate");
        find(loaded.GetTicks64, "SDL_GetTicks64");
        return loaded;
    }();
    return side;
}

class Sdl3StandinHeadless : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The SDL3 name of the variable; the stand-in carries it over to SDL2.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        ASSERT_TRUE(sdl3().SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS))
            << sdl3().SDL_GetError();
        ASSERT_NE(sdl2_side().PushEvent, nullptr);
    }

    static void TearDownTestSuite() { sdl3().SDL_Quit(); }

    void SetUp() override { drain(); }

    static void drain() {
        SDL_Event event;
        while (sdl3().SDL_PollEvent(&event)) {
        }
    }

    // The first SDL3 event of this type, polling for a while.
    static std::optional<SDL_Event> next_event(Uint32 type) {
        std::optional<SDL_Event> found;
        sdl3_test::wait_until(
            [&] {
                SDL_Event event;
                while (sdl3().SDL_PollEvent(&event)) {
                    if (event.type == type) {
                        found = event;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(5));
        return found;
    }
};

struct EventCase {
    char const* name;
    std::function<void(sdl2::Event&, Uint32 window_id)> make;
    Uint32 expected_type;
    std::function<void(SDL_Event const&, Uint32 window_id)> check;
};

TEST_F(Sdl3StandinHeadless, EventsArriveInSdl3Layout) {
    SDL_Window* window = sdl3().SDL_CreateWindow("events", 320, 200, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << sdl3().SDL_GetError();
    Uint32 id = sdl3().SDL_GetWindowID(window);
    ASSERT_NE(id, 0u);

    EventCase const cases[] = {
        {"shifted key keeps the unshifted key code",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_KEY_DOWN;
             e.key.windowID = w;
             e.key.state = 1;
             e.key.repeat = 1;
             e.key.keysym.scancode = SDL_SCANCODE_A;
             e.key.keysym.sym = 'a';
             e.key.keysym.mod = SDL_KMOD_LSHIFT;
         },
         SDL_EVENT_KEY_DOWN,
         [](SDL_Event const& e, Uint32 w) {
             EXPECT_EQ(e.key.windowID, w);
             EXPECT_EQ(e.key.scancode, SDL_SCANCODE_A);
             EXPECT_EQ(e.key.key, SDLK_A);
             EXPECT_EQ(e.key.mod, SDL_KMOD_LSHIFT);
             EXPECT_TRUE(e.key.down);
             EXPECT_TRUE(e.key.repeat);
         }},
        {"key release with a scancode key",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_KEY_UP;
             e.key.windowID = w;
             e.key.state = 0;
             e.key.keysym.scancode = SDL_SCANCODE_F1;
             e.key.keysym.sym = static_cast<sdl2::Sint32>(SDLK_F1);
             e.key.keysym.mod = SDL_KMOD_LCTRL | SDL_KMOD_LALT;
         },
         SDL_EVENT_KEY_UP,
         [](SDL_Event const& e, Uint32) {
             EXPECT_EQ(e.key.key, SDLK_F1);
             EXPECT_EQ(e.key.scancode, SDL_SCANCODE_F1);
             EXPECT_EQ(e.key.mod, SDL_KMOD_LCTRL | SDL_KMOD_LALT);
             EXPECT_FALSE(e.key.down);
         }},
        {"mouse motion as floats",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_MOUSE_MOTION;
             e.motion.windowID = w;
             e.motion.state = 1;
             e.motion.x = 123;
             e.motion.y = 45;
             e.motion.xrel = -7;
             e.motion.yrel = 9;
         },
         SDL_EVENT_MOUSE_MOTION,
         [](SDL_Event const& e, Uint32 w) {
             EXPECT_EQ(e.motion.windowID, w);
             EXPECT_EQ(e.motion.state, 1u);
             EXPECT_FLOAT_EQ(e.motion.x, 123.0f);
             EXPECT_FLOAT_EQ(e.motion.y, 45.0f);
             EXPECT_FLOAT_EQ(e.motion.xrel, -7.0f);
             EXPECT_FLOAT_EQ(e.motion.yrel, 9.0f);
         }},
        {"button press",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
             e.button.windowID = w;
             e.button.button = SDL_BUTTON_RIGHT;
             e.button.state = 1;
             e.button.clicks = 2;
             e.button.x = 10;
             e.button.y = 20;
         },
         SDL_EVENT_MOUSE_BUTTON_DOWN,
         [](SDL_Event const& e, Uint32) {
             EXPECT_EQ(e.button.button, SDL_BUTTON_RIGHT);
             EXPECT_TRUE(e.button.down);
             EXPECT_EQ(e.button.clicks, 2);
             EXPECT_FLOAT_EQ(e.button.x, 10.0f);
             EXPECT_FLOAT_EQ(e.button.y, 20.0f);
         }},
        {"wheel with precise amounts and the pointer position",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_MOUSE_WHEEL;
             e.wheel.windowID = w;
             e.wheel.x = 0;
             e.wheel.y = 1;
             e.wheel.preciseX = 0.5f;
             e.wheel.preciseY = 1.25f;
             e.wheel.direction = 1;
             e.wheel.mouseX = 30;
             e.wheel.mouseY = 40;
         },
         SDL_EVENT_MOUSE_WHEEL,
         [](SDL_Event const& e, Uint32) {
             EXPECT_FLOAT_EQ(e.wheel.x, 0.5f);
             EXPECT_FLOAT_EQ(e.wheel.y, 1.25f);
             EXPECT_EQ(e.wheel.direction, 1u);
             EXPECT_FLOAT_EQ(e.wheel.mouse_x, 30.0f);
             EXPECT_FLOAT_EQ(e.wheel.mouse_y, 40.0f);
         }},
        {"text input points at kept text",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_TEXT_INPUT;
             e.text.windowID = w;
             std::strcpy(e.text.text, "\xC3\xA9t\xC3\xA9");
         },
         SDL_EVENT_TEXT_INPUT,
         [](SDL_Event const& e, Uint32 w) {
             EXPECT_EQ(e.text.windowID, w);
             ASSERT_NE(e.text.text, nullptr);
             EXPECT_STREQ(e.text.text, "\xC3\xA9t\xC3\xA9");
         }},
        {"dropped file",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_DROP_FILE;
             e.drop.windowID = w;
             e.drop.file = sdl2_side().strdup("/tmp/some game/disc.iso");
         },
         SDL_EVENT_DROP_FILE,
         [](SDL_Event const& e, Uint32 w) {
             EXPECT_EQ(e.drop.windowID, w);
             ASSERT_NE(e.drop.data, nullptr);
             EXPECT_STREQ(e.drop.data, "/tmp/some game/disc.iso");
         }},
        {"resize",
         [](sdl2::Event& e, Uint32 w) {
             e.type = sdl2::WINDOWEVENT;
             e.window.windowID = w;
             e.window.event = sdl2::WINDOWEVENT_RESIZED;
             e.window.data1 = 640;
             e.window.data2 = 400;
         },
         SDL_EVENT_WINDOW_RESIZED,
         [](SDL_Event const& e, Uint32 w) {
             EXPECT_EQ(e.window.windowID, w);
             EXPECT_EQ(e.window.data1, 640);
             EXPECT_EQ(e.window.data2, 400);
         }},
        {"size change reports the size in pixels",
         [](sdl2::Event& e, Uint32 w) {
             e.type = sdl2::WINDOWEVENT;
             e.window.windowID = w;
             e.window.event = sdl2::WINDOWEVENT_SIZE_CHANGED;
         },
         SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED,
         [](SDL_Event const& e, Uint32) {
             EXPECT_EQ(e.window.data1, 320);
             EXPECT_EQ(e.window.data2, 200);
         }},
        {"close request",
         [](sdl2::Event& e, Uint32 w) {
             e.type = sdl2::WINDOWEVENT;
             e.window.windowID = w;
             e.window.event = sdl2::WINDOWEVENT_CLOSE;
         },
         SDL_EVENT_WINDOW_CLOSE_REQUESTED,
         [](SDL_Event const& e, Uint32 w) { EXPECT_EQ(e.window.windowID, w); }},
        {"quit", [](sdl2::Event& e, Uint32) { e.type = SDL_EVENT_QUIT; }, SDL_EVENT_QUIT,
         [](SDL_Event const&, Uint32) {}},
    };

    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        drain();
        sdl2::Event in;
        std::memset(&in, 0, sizeof in);
        test_case.make(in, id);
        Uint64 before_ms = sdl2_side().GetTicks64();
        ASSERT_EQ(sdl2_side().PushEvent(&in), 1);
        Uint64 after_ms = sdl2_side().GetTicks64();
        auto event = next_event(test_case.expected_type);
        ASSERT_TRUE(event.has_value());
        // SDL2 stamps the event in milliseconds; SDL3's stamp is in nanoseconds.
        EXPECT_GE(event->common.timestamp, (before_ms & 0xFFFFFFFF) * 1'000'000);
        EXPECT_LE(event->common.timestamp, (after_ms & 0xFFFFFFFF) * 1'000'000);
        EXPECT_EQ(event->common.timestamp % 1'000'000, 0u);
        test_case.check(*event, id);
    }
    sdl3().SDL_DestroyWindow(window);
}

TEST_F(Sdl3StandinHeadless, EventsSdl3CannotRepresentAreDropped) {
    sdl2::Event keymap_changed{};
    keymap_changed.type = 0x304;
    ASSERT_EQ(sdl2_side().PushEvent(&keymap_changed), 1);
    sdl2::Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_EQ(sdl2_side().PushEvent(&quit), 1);
    SDL_Event event;
    ASSERT_TRUE(sdl3().SDL_PollEvent(&event));
    EXPECT_EQ(event.type, SDL_EVENT_QUIT);
}

TEST_F(Sdl3StandinHeadless, GamepadsAreNamedByInstanceIdsThatAreNeverZero) {
    auto const& side = sdl2_side();
    ASSERT_NE(side.JoystickAttachVirtual, nullptr);
    // A virtual controller with the standard six axes and fifteen buttons.
    int device = side.JoystickAttachVirtual(1, 6, 15, 0);
    ASSERT_GE(device, 0);
    sdl2::Sint32 instance = side.JoystickGetDeviceInstanceID(device);
    ASSERT_GE(instance, 0);

    auto added = next_event(SDL_EVENT_GAMEPAD_ADDED);
    ASSERT_TRUE(added.has_value());
    SDL_JoystickID id = added->gdevice.which;
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id, static_cast<SDL_JoystickID>(instance) + 1);

    SDL_Gamepad* gamepad = sdl3().SDL_OpenGamepad(id);
    ASSERT_NE(gamepad, nullptr) << sdl3().SDL_GetError();
    EXPECT_EQ(sdl3().SDL_OpenGamepad(id + 100), nullptr);

    void* joystick = side.JoystickFromInstanceID(instance);
    ASSERT_NE(joystick, nullptr);
    ASSERT_EQ(side.JoystickSetVirtualAxis(joystick, SDL_GAMEPAD_AXIS_RIGHTX, 20000), 0);
    side.JoystickUpdate();
    auto axis = next_event(SDL_EVENT_GAMEPAD_AXIS_MOTION);
    ASSERT_TRUE(axis.has_value());
    EXPECT_EQ(axis->gaxis.which, id);
    EXPECT_EQ(axis->gaxis.axis, SDL_GAMEPAD_AXIS_RIGHTX);
    EXPECT_EQ(axis->gaxis.value, 20000);

    ASSERT_EQ(side.JoystickSetVirtualButton(joystick, SDL_GAMEPAD_BUTTON_START, 1), 0);
    side.JoystickUpdate();
    auto button = next_event(SDL_EVENT_GAMEPAD_BUTTON_DOWN);
    ASSERT_TRUE(button.has_value());
    EXPECT_EQ(button->gbutton.which, id);
    EXPECT_EQ(button->gbutton.button, SDL_GAMEPAD_BUTTON_START);
    EXPECT_TRUE(button->gbutton.down);

    sdl3().SDL_CloseGamepad(gamepad);
    ASSERT_EQ(side.JoystickDetachVirtual(device), 0);
    auto removed = next_event(SDL_EVENT_GAMEPAD_REMOVED);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->gdevice.which, id);
}

TEST_F(Sdl3StandinHeadless, GlAttributesUseSdl3Numbering) {
    // SDL3 has no SDL_GL_CONTEXT_EGL, so its numbers from 19 on are SDL2's minus one. SDL2
    // answers these from its stored configuration, without a context.
    struct {
        SDL_GLAttr sdl3_attribute;
        int value;
        int sdl2_attribute;
    } const cases[] = {
        {SDL_GL_CONTEXT_MAJOR_VERSION, 3, 17},
        {SDL_GL_CONTEXT_MINOR_VERSION, 3, 18},
        {SDL_GL_CONTEXT_FLAGS, 0x2, 20},
        {SDL_GL_CONTEXT_PROFILE_MASK, static_cast<int>(SDL_GL_CONTEXT_PROFILE_CORE), 21},
        {21 /* share with current context */, 1, 22},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.sdl3_attribute);
        ASSERT_TRUE(sdl3().SDL_GL_SetAttribute(test_case.sdl3_attribute, test_case.value))
            << sdl3().SDL_GetError();
        int value = -1;
        ASSERT_EQ(sdl2_side().GL_GetAttribute(test_case.sdl2_attribute, &value), 0);
        EXPECT_EQ(value, test_case.value);
    }
    EXPECT_FALSE(sdl3().SDL_GL_SetAttribute(40, 1));
    EXPECT_STRNE(sdl3().SDL_GetError(), "");
    sdl3().SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    sdl3().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    sdl3().SDL_GL_SetAttribute(21, 0);
}

TEST_F(Sdl3StandinHeadless, DisplaysHaveIdsFromOneAndModesWithFloatRates) {
    int count = 0;
    SDL_DisplayID* displays = sdl3().SDL_GetDisplays(&count);
    ASSERT_NE(displays, nullptr) << sdl3().SDL_GetError();
    ASSERT_GE(count, 1);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(displays[i], static_cast<SDL_DisplayID>(i + 1));
    EXPECT_EQ(displays[count], 0u);
    SDL_DisplayID primary = sdl3().SDL_GetPrimaryDisplay();
    EXPECT_EQ(primary, displays[0]);
    sdl3().SDL_free(displays);

    SDL_DisplayMode const* mode = sdl3().SDL_GetCurrentDisplayMode(primary);
    ASSERT_NE(mode, nullptr) << sdl3().SDL_GetError();
    EXPECT_EQ(mode->displayID, primary);
    EXPECT_GT(mode->w, 0);
    EXPECT_GT(mode->h, 0);
    EXPECT_FLOAT_EQ(mode->pixel_density, 1.0f);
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
    EXPECT_EQ(surface->pitch, 16);
    EXPECT_EQ(surface->refcount, 1);
    // What a caller without these declarations reads at the fixed offset.
    void* pixels_at_offset = *reinterpret_cast<void**>(reinterpret_cast<char*>(surface) + 24);
    ASSERT_NE(pixels_at_offset, nullptr);
    EXPECT_EQ(pixels_at_offset, surface->pixels);

    // Drawing through a software renderer on the surface lands in those pixels.
    SDL_Renderer* renderer = sdl3().SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << sdl3().SDL_GetError();
    ASSERT_TRUE(sdl3().SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255));
    ASSERT_TRUE(sdl3().SDL_RenderClear(renderer));
    ASSERT_TRUE(sdl3().SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255));
    SDL_FRect right_half{2, 0, 2, 3};
    ASSERT_TRUE(sdl3().SDL_RenderFillRect(renderer, &right_half));
    ASSERT_TRUE(sdl3().SDL_FlushRenderer(renderer));
    auto const* row = static_cast<Uint32 const*>(pixels_at_offset);
    EXPECT_EQ(row[0] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(row[3] & 0xFFFFFF, 0xFF0000u);

    SDL_Surface* converted = sdl3().SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGB565);
    ASSERT_NE(converted, nullptr) << sdl3().SDL_GetError();
    EXPECT_EQ(converted->format, SDL_PIXELFORMAT_RGB565);
    auto const* converted_row = static_cast<Uint16 const*>(converted->pixels);
    EXPECT_EQ(converted_row[0], 0x001F);
    EXPECT_EQ(converted_row[3], 0xF800);
    sdl3().SDL_DestroySurface(converted);
    sdl3().SDL_DestroyRenderer(renderer);
    sdl3().SDL_DestroySurface(surface);

    Uint16 buffer[2 * 2] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    SDL_Surface* wrapped = sdl3().SDL_CreateSurfaceFrom(2, 2, SDL_PIXELFORMAT_RGB565, buffer, 4);
    ASSERT_NE(wrapped, nullptr) << sdl3().SDL_GetError();
    EXPECT_EQ(wrapped->pixels, buffer);
    EXPECT_EQ(wrapped->pitch, 4);
    sdl3().SDL_DestroySurface(wrapped);
}

TEST_F(Sdl3StandinHeadless, PreferenceFolderLiesUnderXdgDataHome) {
    sdl3_test::TemporaryFolder home;
    ASSERT_FALSE(home.path.empty());
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    char* path = sdl3().SDL_GetPrefPath("Some Maker", "Some Game");
    ASSERT_NE(path, nullptr) << sdl3().SDL_GetError();
    std::string expected = home.path + "/Some Maker/Some Game/";
    EXPECT_EQ(std::string(path), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    sdl3().SDL_free(path);

    EXPECT_EQ(sdl3().SDL_GetPrefPath("Some Maker", nullptr), nullptr);
    EXPECT_STRNE(sdl3().SDL_GetError(), "");
    unsetenv("XDG_DATA_HOME");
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
    sdl3().SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    sdl3().SDL_RenderClear(renderer);
    sdl3().SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
    SDL_FRect everything{-100, -100, 1000, 1000};
    ASSERT_TRUE(sdl3().SDL_RenderFillRect(renderer, &everything));
    sdl3().SDL_FlushRenderer(renderer);

    double scale = 500.0 / 480.0;
    int left = static_cast<int>((800 - 640 * scale) / 2);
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
    EXPECT_NE(std::string(sdl3().SDL_GetError()).find("nonexistent,alsomissing"),
              std::string::npos);
    // A list falls through to the first driver that exists.
    SDL_Renderer* renderer = sdl3().SDL_CreateRenderer(window, "nonexistent,software");
    EXPECT_NE(renderer, nullptr) << sdl3().SDL_GetError();
    sdl3().SDL_DestroyRenderer(renderer);
    sdl3().SDL_DestroyWindow(window);
}

} // namespace

namespace {

// A software renderer on an 800 x 500 surface; the pixel's colour without alpha.
struct SurfaceCanvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;

    SurfaceCanvas() {
        surface = sdl3().SDL_CreateSurface(800, 500, SDL_PIXELFORMAT_XRGB8888);
        if (surface)
            renderer = sdl3().SDL_CreateSoftwareRenderer(surface);
    }
    ~SurfaceCanvas() {
        sdl3().SDL_DestroyRenderer(renderer);
        sdl3().SDL_DestroySurface(surface);
    }
    Uint32 at(int x, int y) const {
        return static_cast<Uint32 const*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF;
    }
};

TEST_F(Sdl3StandinHeadless, EveryLogicalPresentationModePlacesTheLogicalArea) {
    constexpr Uint32 black = 0x000000, green = 0x00FF00;
    struct Probe {
        int x, y;
        Uint32 colour;
    };
    struct {
        char const* name;
        SDL_RendererLogicalPresentation mode;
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
    ASSERT_TRUE(sdl3().SDL_SetRenderScale(canvas.renderer, 2.0f, 2.0f));
    EXPECT_FALSE(sdl3().SDL_SetRenderScale(canvas.renderer, 0.0f, 1.0f));
    sdl3().SDL_SetRenderDrawColor(canvas.renderer, 0, 255, 0, 255);
    SDL_FRect square{10, 10, 5, 5};
    ASSERT_TRUE(sdl3().SDL_RenderFillRect(canvas.renderer, &square));

    // A white texture tinted red.
    SDL_Texture* texture = sdl3().SDL_CreateTexture(canvas.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                    SDL_TEXTUREACCESS_STATIC, 2, 2);
    ASSERT_NE(texture, nullptr) << sdl3().SDL_GetError();
    Uint32 white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    ASSERT_TRUE(sdl3().SDL_UpdateTexture(texture, nullptr, white, 8));
    ASSERT_TRUE(sdl3().SDL_SetTextureColorMod(texture, 255, 0, 0));
    ASSERT_TRUE(sdl3().SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE));
    EXPECT_FALSE(sdl3().SDL_SetTextureBlendMode(texture, 0x10));
    SDL_FRect where{100, 100, 10, 10};
    ASSERT_TRUE(sdl3().SDL_RenderTexture(canvas.renderer, texture, nullptr, &where));
    sdl3().SDL_FlushRenderer(canvas.renderer);

    EXPECT_EQ(canvas.at(25, 25), 0x00FF00u);
    EXPECT_EQ(canvas.at(19, 25), 0x000000u);
    EXPECT_EQ(canvas.at(31, 25), 0x000000u);
    EXPECT_EQ(canvas.at(210, 210), 0xFF0000u);
    EXPECT_EQ(canvas.at(199, 210), 0x000000u);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(sdl3().SDL_GetRenderDrawColor(canvas.renderer, &r, &g, &b, &a));
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0, 255, 0, 255}));
    sdl3().SDL_DestroyTexture(texture);
}

TEST_F(Sdl3StandinHeadless, FullscreenIsTheDesktopSize) {
    SDL_DisplayMode const* desktop =
        sdl3().SDL_GetCurrentDisplayMode(sdl3().SDL_GetPrimaryDisplay());
    ASSERT_NE(desktop, nullptr);
    int desktop_w = desktop->w, desktop_h = desktop->h;
    SDL_Window* window = sdl3().SDL_CreateWindow("fullscreen", 320, 200, 0);
    ASSERT_NE(window, nullptr);
    SDL_Surface* icon = sdl3().SDL_CreateSurface(16, 16, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(sdl3().SDL_SetWindowIcon(window, icon));
    EXPECT_FALSE(sdl3().SDL_SetWindowIcon(window, nullptr));
    sdl3().SDL_DestroySurface(icon);
    ASSERT_TRUE(sdl3().SDL_SetWindowFullscreen(window, true));
    int w = 0, h = 0;
    ASSERT_TRUE(sdl3().SDL_GetWindowSize(window, &w, &h));
    EXPECT_EQ(w, desktop_w);
    EXPECT_EQ(h, desktop_h);
    // Leaving it is up to the video driver (SDL2's offscreen one keeps the size).
    EXPECT_TRUE(sdl3().SDL_SetWindowFullscreen(window, false));
    sdl3().SDL_DestroyWindow(window);

    SDL_Window* born_fullscreen = sdl3().SDL_CreateWindow("born", 320, 200, SDL_WINDOW_FULLSCREEN);
    ASSERT_NE(born_fullscreen, nullptr);
    ASSERT_TRUE(sdl3().SDL_GetWindowSize(born_fullscreen, &w, &h));
    EXPECT_EQ(w, desktop_w);
    EXPECT_EQ(h, desktop_h);
    sdl3().SDL_DestroyWindow(born_fullscreen);
}

} // namespace
