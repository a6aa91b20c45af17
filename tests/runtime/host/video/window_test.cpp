// The game window on a real X server (a private Xvfb) through the SDL3 stand-in: screenshots of
// both back ends by ImageMagick's import, checked at computed points, and the error box of a
// crash with the window open.

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "host/video/video.h"
#include "runtime/host/video/x_screenshot.h"
#include "sdl3_standin/support.h"
#include "sys/guest_memory.h"
#include "sys/sdl3.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace recomp;

sys::Library standin() {
    // Opened once per process and never closed, before load_sdl3 is asked for the library.
    // RTLD_GLOBAL makes its symbols visible to libraries loaded later.
    static void* opened = dlopen(STANDIN_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    EXPECT_NE(opened, nullptr);
    return *sys::load_sdl3();
}

using video_x_test::screenshot;

bool near(sdl3_test::Rgb a, sdl3_test::Rgb b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

TEST(GameWindow, ScreenshotsShowThePictureInBothBackEnds) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    standin();
    struct Case {
        const char* glide;
        const char* title;
        bool gl;
    };
    for (auto test_case :
         {Case{"gpu", "window test gl", true}, Case{"cpu", "window test renderer", false}}) {
        // The variable selects the back end while the window opens, and is removed right after so
        // that it can't reach a later case or test.
        setenv("RECOMP_GLIDE", test_case.glide, 1);
        testing::internal::CaptureStdout();
        auto video = open_video(test_case.title, {});
        std::string out = testing::internal::GetCapturedStdout();
        unsetenv("RECOMP_GLIDE");
        ASSERT_TRUE(video) << test_case.title;
        // The captured output is printed on failure, since it is swallowed otherwise.
        ASSERT_EQ(video->gl.has_value(), test_case.gl) << out;
        // vsync is what SDL answers when asked again, never assumed.
        bool accepted = test_case.gl
                            ? sys::sdl3_function<bool(int)>(standin(), "SDL_GL_SetSwapInterval")(1)
                            : sys::sdl3_function<bool(SDL_Renderer*, int)>(
                                  standin(), "SDL_SetRenderVSync")(video->renderer, 1);
        EXPECT_EQ(video->vsync, accepted) << test_case.title;

        HostState host = new_host_state("/games/velmar");
        CpuContext context;
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        uint32_t pixels = 0x30100000;
        for (uint32_t i = 0; i < 640 * 480; ++i) {
            uint32_t x = i % 640, y = i / 640;
            // Four quarters in RGB565: red and green above, blue and white below. A flipped,
            // shifted or channel-swapped picture puts a wrong colour at one of the points.
            uint16_t value = y < 240 ? (x < 320 ? 0xF800 : 0x07E0) : (x < 320 ? 0x001F : 0xFFFF);
            std::memcpy(context.memory + pixels + 2 * i, &value, 2);
        }
        host.ddraw.surfaces[0x30000000] = DirectDrawSurfaceRecord{
            .width = 640, .height = 480, .pixels = pixels, .bytes_per_pixel = 2};
        host.ddraw.primary_surface = 0x30000000;
        // From here on the window belongs to the host and the local pointer is empty.
        host.video = std::move(video);

        // Each case has a title of its own, so the search can't find the other back end's window.
        auto x_window = sdl3_test::find_x_window(test_case.title);
        ASSERT_TRUE(x_window) << test_case.title;
        // The window fills with the picture at twice its size once X has mapped it.
        struct Point {
            int x, y;
            sdl3_test::Rgb colour;
        };
        // Window points are twice the picture's. The first four lie near the corners, and the last
        // two straddle the centre: (637, 477) is picture point (318, 238), still red, and (642,
        // 482) is (321, 241), already white. A small error in scale or position shows there first.
        const Point points[] = {{4, 4, {255, 0, 0}},     {1275, 4, {0, 255, 0}},
                                {4, 955, {0, 0, 255}},   {1275, 955, {255, 255, 255}},
                                {637, 477, {255, 0, 0}}, {642, 482, {255, 255, 255}}};
        std::string seen;
        // Mapping and drawing happen in the X server's own time, so the frame is presented again
        // on each attempt until a screenshot agrees.
        bool shown = sdl3_test::wait_until([&] {
            ++host.ddraw.frame_counter;
            present_frame(context);
            auto geometry = sdl3_test::window_geometry(*x_window);
            auto shot = screenshot();
            if (!geometry || !shot || geometry->width != 1280 || geometry->height != 960)
                return false;
            // Cleared only once a usable screenshot exists, so a failure prints the colours of the
            // last one compared.
            seen.clear();
            bool all = true;
            for (auto point : points) {
                // The screenshot covers the whole screen, so the window's position is added to
                // each point.
                auto colour = shot->at(geometry->x + point.x, geometry->y + point.y);
                seen += fmt::format("({}, {}): {} {} {}\n", point.x, point.y, colour.r, colour.g,
                                    colour.b);
                all = all && near(colour, point.colour);
            }
            return all;
        });
        EXPECT_TRUE(shown) << test_case.title << "\n" << seen;
    }
}

TEST(GameWindow, HasItsTitleSizeAndIcon) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    standin();
    setenv("RECOMP_GLIDE", "cpu", 1);
    // 64 by 64 pixels of four bytes are 16384 bytes, the size xprop is expected to report below.
    std::vector<uint8_t> icon(16384);
    for (std::size_t i = 0; i < icon.size(); i += 4) {
        icon[i] = 0x12;
        icon[i + 1] = 0x34;
        icon[i + 2] = 0x56;
        // The fourth byte makes every pixel opaque.
        icon[i + 3] = 0xFF;
    }
    auto video = open_video("window test icon", icon);
    unsetenv("RECOMP_GLIDE");
    ASSERT_TRUE(video);
    auto x_window = sdl3_test::find_x_window("window test icon");
    ASSERT_TRUE(x_window);
    auto info = sdl3_test::run_command({"xwininfo", "-id", *x_window});
    EXPECT_NE(info.output.find("Width: 1280"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Height: 960"), std::string::npos) << info.output;
    auto property = sdl3_test::run_command({"xprop", "-id", *x_window, "_NET_WM_ICON"});
    // The icon's size is checked, not its colours. Only the start of the output is printed on
    // failure, because xprop lists the whole picture.
    EXPECT_NE(property.output.find("Icon (64 x 64):"), std::string::npos)
        << property.output.substr(0, 200);
    auto name = sdl3_test::run_command({"xprop", "-id", *x_window, "_NET_WM_NAME"});
    EXPECT_NE(name.output.find("\"window test icon\""), std::string::npos) << name.output;
}

// The crash ends its process, so it happens in a spawned program whose output goes to a log. The
// test finds the error box by its title, closes it from the keyboard and then checks the exit
// status and the log.
TEST(GameWindow, ACrashWithTheWindowOpenShowsTheBoxAndExitsWithOne) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    sdl3_test::TemporaryFolder folder;
    std::string log = folder.path + "/probe.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so standard error joins a standard output that
    // already leads to the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string program = BOX_PROBE;
    // The argument list has to end with a null pointer, and program has to outlive the spawn
    // because argv points into it.
    std::vector<char*> argv{program.data(), nullptr};
    pid_t probe = 0;
    ASSERT_EQ(posix_spawn(&probe, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto box = sdl3_test::find_x_window("box probe");
    // An expectation rather than an assertion: the test has to go on to the code below that kills
    // and reaps the probe.
    EXPECT_TRUE(box.has_value());
    EXPECT_TRUE(sdl3_test::find_x_window("box probe window").has_value());
    int status = 0;
    bool closed = false;
    // Without a box the loop is skipped. Otherwise the key is sent up to 30 times, a second apart,
    // since a single press may come before the box takes the keyboard.
    for (int attempt = 0; box && attempt < 30 && !closed; ++attempt) {
        // No window manager gives the box the keyboard: take it for the box, then press Return.
        sdl3_test::run_command({"xdotool", "windowfocus", *box});
        sdl3_test::run_command({"xdotool", "key", "Return"});
        // The successful waitpid both reaps the probe and fills status, so it must not be called
        // again once closed is true.
        closed = sdl3_test::wait_until([&] { return waitpid(probe, &status, WNOHANG) == probe; },
                                       std::chrono::seconds(1));
    }
    if (!closed) {
        // A probe still running is killed and reaped here, so it doesn't outlive the test or keep
        // its windows on the display.
        kill(probe, SIGKILL);
        waitpid(probe, &status, 0);
        FAIL() << "the error box did not close";
    }
    // A death by signal fails too: the probe has to exit by itself with code 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream output(log);
    // The extra parentheses keep this from being read as a function declaration.
    std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("window open\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a test failure with the window open"), std::string::npos) << text;
}

} // namespace
