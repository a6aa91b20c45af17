// White-box checks of the stand-in's translation to and from SDL2: events injected into SDL2 come
// out repacked in SDL3's record, gamepads get SDL3-style ids, and GL attributes reach SDL2 under
// SDL2's numbers. These reach into the copy of SDL2 the stand-in opened, so they hold for the
// stand-in only; the tests of SDL3's behaviour are elsewhere and use SDL3 names alone.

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
    // Returns 1 when the event was queued, 0 when a filter dropped it and a negative number on
    // error, so the tests compare with 1.
    int (*PushEvent)(sdl2::Event*) = nullptr;
    int (*GL_GetAttribute)(int, int*) = nullptr;
    // Text made here comes from SDL2's own allocator, as the file name of an SDL2 drop event must,
    // because its receiver releases it with SDL_free.
    char* (*strdup)(char const*) = nullptr;
    int (*JoystickAttachVirtual)(int, int, int, int) = nullptr;
    int (*JoystickDetachVirtual)(int) = nullptr;
    // Takes a device index, which can shift as devices come and go, and gives the instance id,
    // which stays with one device.
    sdl2::Sint32 (*JoystickGetDeviceInstanceID)(int) = nullptr;
    // Finds joysticks that are already open, so a gamepad must be opened through SDL3 before this
    // gives a handle.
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
        // Takes the pointer type from the member itself, so a symbol is cast to the signature
        // declared above. A name the library lacks leaves its member null.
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

// SDL is started once for the whole suite, so the tests share its event queue and its GL
// attributes. A test that changes either has to allow for the ones that run after it.
class Sdl2TranslationWhiteBox : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The SDL3 name of the variable, before the first call; the stand-in carries it over.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        ASSERT_TRUE(sdl3().SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS))
            << sdl3().SDL_GetError();
        // This is the first use of sdl2_side(), placed after SDL_Init so that SDL2 is already
        // open. A null here means that the library was not found under its name or lacks the
        // function.
        ASSERT_NE(sdl2_side().PushEvent, nullptr);
    }

    static void TearDownTestSuite() { sdl3().SDL_Quit(); }

    // Throws away what start-up or an earlier test left in the queue; a stale quit or gamepad
    // event would otherwise pass for the one a test is waiting for.
    void SetUp() override { drain(); }

    static void drain() {
        SDL_Event event;
        while (sdl3().SDL_PollEvent(&event)) {
        }
    }

    // The first SDL3 event of this type, polling for a while.
    static std::optional<SDL_Event> next_event(Uint32 type) {
        // Stays empty when five seconds pass without a match, which callers must test before
        // reading the event.
        std::optional<SDL_Event> found;
        sdl3_test::wait_until(
            [&] {
                SDL_Event event;
                while (sdl3().SDL_PollEvent(&event)) {
                    // Events of other types met on the way are discarded, so a test has to ask for
                    // events in the order they occur. Those behind the match stay queued for the
                    // next call.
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

// One row of the table below: make fills in a zeroed SDL2 record, and check examines the SDL3
// record that comes out. Both receive the id of the test's window.
struct EventCase {
    char const* name;
    std::function<void(sdl2::Event&, Uint32 window_id)> make;
    // The SDL3 type that next_event waits for. It differs from the injected type for window
    // events, which SDL2 sends under one common type.
    Uint32 expected_type;
    std::function<void(SDL_Event const&, Uint32 window_id)> check;
};

// Pushes one SDL2 event per row into SDL2's queue and polls it back through SDL3, comparing field
// by field. The window is real because the rows carry its id, and the size change row expects its
// size.
TEST_F(Sdl2TranslationWhiteBox, EventsArriveInSdl3Layout) {
    SDL_Window* window = sdl3().SDL_CreateWindow("events", 320, 200, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << sdl3().SDL_GetError();
    Uint32 id = sdl3().SDL_GetWindowID(window);
    ASSERT_NE(id, 0u);

    EventCase const cases[] = {
        {"shifted key keeps the unshifted key code",
         [](sdl2::Event& e, Uint32 w) {
             // SDL2 and SDL3 share the numbers of the key, mouse, text, dropped file and quit
             // events used here, so SDL3's constant also serves in the SDL2 record. The window
             // rows need sdl2::WINDOWEVENT instead.
             e.type = SDL_EVENT_KEY_DOWN;
             e.key.windowID = w;
             e.key.state = 1;
             e.key.repeat = 1;
             e.key.keysym.scancode = SDL_SCANCODE_A;
             // SDL2 reports the unshifted symbol even while Shift is held. SDLK_A is that same
             // 'a', so the key has to come through unchanged, with Shift visible in the modifiers
             // alone.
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
             // Keys without a character are the scancode with bit 30 set: F1 is 58, or 0x3A, which
             // gives 0x4000003A. That still fits SDL2's signed field, and the cast leaves the bits
             // as they are.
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
             // A negative step shows that the sign survives the change from integer to float.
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
        {"wheel with precise and whole amounts and the pointer position",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_MOUSE_WHEEL;
             e.wheel.windowID = w;
             e.wheel.x = -1;
             e.wheel.y = 2;
             // The precise amounts differ from the whole ones on purpose, -0.5 against -1 and 2.25
             // against 2, so the check can tell which SDL2 field ended up in which SDL3 field.
             e.wheel.preciseX = -0.5f;
             e.wheel.preciseY = 2.25f;
             e.wheel.direction = 1;
             e.wheel.mouseX = 30;
             e.wheel.mouseY = 40;
         },
         SDL_EVENT_MOUSE_WHEEL,
         [](SDL_Event const& e, Uint32) {
             EXPECT_FLOAT_EQ(e.wheel.x, -0.5f);
             EXPECT_FLOAT_EQ(e.wheel.y, 2.25f);
             // SDL2's whole ticks are SDL3's accumulated integer amounts.
             EXPECT_EQ(e.wheel.integer_x, -1);
             EXPECT_EQ(e.wheel.integer_y, 2);
             EXPECT_EQ(e.wheel.direction, 1u);
             EXPECT_FLOAT_EQ(e.wheel.mouse_x, 30.0f);
             EXPECT_FLOAT_EQ(e.wheel.mouse_y, 40.0f);
         }},
        {"text input points at kept text",
         [](sdl2::Event& e, Uint32 w) {
             e.type = SDL_EVENT_TEXT_INPUT;
             e.text.windowID = w;
             // The text and its terminator are copied into an array inside SDL2's record. SDL3's
             // record holds a pointer instead, so the bytes have to remain readable after the poll
             // has returned. The two-byte characters show that UTF-8 passes unchanged.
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
             // The record holds just a pointer, so the name is a copy from SDL2's allocator, not a
             // literal that could not be freed.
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
             // SDL2 tells window changes apart by this second code, while SDL3 gives each of them
             // a type of its own.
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
             // data1 and data2 stay zero here, so the 320 x 200 expected below can't come from the
             // event; it has to be asked of the window.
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
        // Creating the window and the preceding rows can leave events behind, which must not be
        // taken for this row's.
        drain();
        sdl2::Event in;
        // Clears the whole record, since the rows set just the fields they care about and rely on
        // zero in the others.
        std::memset(&in, 0, sizeof in);
        test_case.make(in, id);
        // The clock is read on both sides of the push because SDL2 stamps the event while queuing
        // it; the stamp must lie between the two readings.
        Uint64 before_ms = sdl2_side().GetTicks64();
        ASSERT_EQ(sdl2_side().PushEvent(&in), 1);
        Uint64 after_ms = sdl2_side().GetTicks64();
        auto event = next_event(test_case.expected_type);
        ASSERT_TRUE(event.has_value());
        // SDL2 stamps the event in milliseconds; SDL3's stamp is in nanoseconds.
        EXPECT_GE(event->common.timestamp, (before_ms & 0xFFFFFFFF) * 1'000'000);
        // SDL2 keeps an event's time in 32 bits, so the 64-bit clock is cut to its low half before
        // comparing. A push at 1500 ms must come out as 1,500,000,000 ns.
        EXPECT_LE(event->common.timestamp, (after_ms & 0xFFFFFFFF) * 1'000'000);
        EXPECT_EQ(event->common.timestamp % 1'000'000, 0u);
        test_case.check(*event, id);
    }
    sdl3().SDL_DestroyWindow(window);
}

// Queues an event that has to vanish, followed by a quit that has to arrive.
TEST_F(Sdl2TranslationWhiteBox, EventsSdl3CannotRepresentAreDropped) {
    sdl2::Event keymap_changed{};
    keymap_changed.type = 0x304;
    ASSERT_EQ(sdl2_side().PushEvent(&keymap_changed), 1);
    sdl2::Event quit{};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_EQ(sdl2_side().PushEvent(&quit), 1);
    SDL_Event event;
    // A single poll must pass over the dropped event and return the quit. Answering false for the
    // dropped one would end a caller's polling loop with the quit still waiting.
    ASSERT_TRUE(sdl3().SDL_PollEvent(&event));
    EXPECT_EQ(event.type, SDL_EVENT_QUIT);
}

// Follows a virtual controller from attaching to removal and checks that the added, axis, button
// and removed events name it by the same id.
TEST_F(Sdl2TranslationWhiteBox, GamepadsAreNamedByInstanceIdsThatAreNeverZero) {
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
    // SDL2 counts instances from 0, but 0 is the invalid id in SDL3, so the ids are moved up by
    // one: instance 0 becomes id 1.
    EXPECT_EQ(id, static_cast<SDL_JoystickID>(instance) + 1);

    SDL_Gamepad* gamepad = sdl3().SDL_OpenGamepad(id);
    ASSERT_NE(gamepad, nullptr) << sdl3().SDL_GetError();
    // An id that belongs to no device must give null, not some other gamepad.
    EXPECT_EQ(sdl3().SDL_OpenGamepad(id + 100), nullptr);

    void* joystick = side.JoystickFromInstanceID(instance);
    ASSERT_NE(joystick, nullptr);
    // The right stick's X axis has the same number in both versions, so SDL3's constant can name
    // the axis of SDL2's joystick. The same goes for the start button below.
    ASSERT_EQ(side.JoystickSetVirtualAxis(joystick, SDL_GAMEPAD_AXIS_RIGHTX, 20000), 0);
    // The value set above becomes an event when the joysticks are updated.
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
    // Detaching takes the device index again, not the instance id. The gamepad is already closed
    // by now, and the removal must still carry the id given at its arrival.
    ASSERT_EQ(side.JoystickDetachVirtual(device), 0);
    auto removed = next_event(SDL_EVENT_GAMEPAD_REMOVED);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->gdevice.which, id);
}

// Sets each attribute under SDL3's number and reads it back under SDL2's. Passed on unshifted,
// SDL3's profile mask, 20, would overwrite SDL2's context flags, which are also 20.
TEST_F(Sdl2TranslationWhiteBox, GlAttributesUseSdl3Numbering) {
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
        // None of the expected values is -1, so a call that leaves the variable unwritten is
        // noticed.
        int value = -1;
        ASSERT_EQ(sdl2_side().GL_GetAttribute(test_case.sdl2_attribute, &value), 0);
        EXPECT_EQ(value, test_case.value);
    }
    // A number outside the known attributes has to fail with an error text and not be passed off
    // as set.
    EXPECT_FALSE(sdl3().SDL_GL_SetAttribute(40, 1));
    EXPECT_STRNE(sdl3().SDL_GetError(), "");
    // The attributes outlive this test and would shape contexts created later, so the flags, the
    // profile and the sharing are set to zero.
    sdl3().SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    sdl3().SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    sdl3().SDL_GL_SetAttribute(21, 0);
}

} // namespace
