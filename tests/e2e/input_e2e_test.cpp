// Runs the input test program with the SDL3 stand-in on the private Xvfb it runs under, in both
// back ends: xdotool's keys and click reach the window procedure as messages, its relative motion
// and a key then reach DirectInput while the program fetches no messages, and a window manager's
// close request ends the program with 0.
#include <gtest/gtest.h>

#include "window_run.h"

#include <fmt/format.h>
#include <sstream>
#include <string>

namespace {

using namespace e2e;

// Waits until the log holds the line.
bool log_shows(fs::path const& log, std::string const& line, int seconds = 15) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (read_file(log).find(line + "\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Splits the log at its phase lines; the pump's moves that leave the cursor where it starts, in
// the picture's middle, are left out: entering the window may give one or not.
void check_log(std::string const& log) {
    std::istringstream lines(log);
    std::string pumped, polled, waited;
    std::string* phase = nullptr;
    for (std::string line; std::getline(lines, line);) {
        if (line == "pumping" || line == "polling" || line == "waiting") {
            phase = line == "pumping" ? &pumped : line == "polling" ? &polled : &waited;
            continue;
        }
        if (phase == &pumped && line == "window 0x200 0x0 0xf00140")
            continue;
        ASSERT_NE(phase, nullptr) << line;
        *phase += line + "\n";
    }
    // Shift and a give their virtual keys and the unshifted keycode as WM_CHAR; minus is
    // punctuation, with no message; F10 is a hotkey and reaches nothing; the click is at the
    // cursor. Every lParam of a key message is 0.
    EXPECT_EQ(pumped, "window 0x100 0x10 0x0\n"
                      "window 0x100 0x41 0x0\n"
                      "window 0x102 0x61 0x0\n"
                      "window 0x101 0x10 0x0\n"
                      "window 0x101 0x41 0x0\n"
                      "window 0x100 0x1b 0x0\n"
                      "window 0x102 0x1b 0x0\n"
                      "window 0x101 0x1b 0x0\n"
                      "window 0x201 0x1 0xf00140\n"
                      "window 0x202 0x0 0xf00140\n");
    // Without a message fetch, DirectInput's heartbeat brings b down, then up, and the motion:
    // 100 window pixels are 50 at 1280 x 960. The taps of the pump's phase (Escape, minus, a,
    // left Shift) read as released; F10's slot never changes.
    EXPECT_NE(polled.find("dinput key 0x30 0x80\ndinput key 0x30 0x0\n"), std::string::npos)
        << polled;
    EXPECT_EQ(polled.find("dinput key 0x44 "), std::string::npos) << polled;
    for (std::string slot : {"0x1", "0xc", "0x1e", "0x2a"})
        EXPECT_NE(polled.find("dinput key " + slot + " 0x0\n"), std::string::npos) << slot;
    EXPECT_TRUE(polled.ends_with("dinput mouse 50 0\n")) << polled;
    // What was queued meanwhile arrives at the next fetches.
    EXPECT_EQ(waited, "window 0x100 0x42 0x0\n"
                      "window 0x102 0x62 0x0\n"
                      "window 0x101 0x42 0x0\n"
                      "window 0x200 0x0 0xf00172\n");
}

TEST(InputRun, KeysAndMouseReachTheWindowProcedureAndDirectInput) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    for (std::string glide : {"", "gpu"}) {
        SCOPED_TRACE(glide);
        fs::path root = new_run_folder("/tmp/e2e-input-XXXXXX");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "game" / "IN");
        fs::copy_file(fs::path(INPUT_FIXTURE_DIR) / "GAME.EXE", root / "game" / "IN" / "GAME.EXE");
        auto environment = run_environment(root);
        environment["DISPLAY"] = std::getenv("DISPLAY");
        environment["LD_LIBRARY_PATH"] = STANDIN_FOLDER;
        environment["LIBGL_ALWAYS_SOFTWARE"] = "1";
        if (!glide.empty())
            environment["RECOMP_GLIDE"] = glide;
        pass_asan_options(environment);
        pid_t child = start_program(INPUT_PROGRAM_PATH, {"--play"}, root, environment);
        fs::path log = root / "input.txt";
        ASSERT_TRUE(log_shows(log, "pumping")) << read_file(root / "stderr.txt");
        std::string id = window_id("E2E Input");
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(shell(fmt::format("xdotool windowfocus --sync {} key shift+a minus F10 Escape "
                                    "click 1",
                                    id)),
                  0);
        ASSERT_TRUE(log_shows(log, "polling")) << read_file(log);
        ASSERT_EQ(shell("xdotool key b mousemove_relative -- 100 0"), 0);
        ASSERT_TRUE(log_shows(log, "waiting")) << read_file(log);
        ASSERT_EQ(shell(fmt::format("{} {}", CLOSE_WINDOW_PATH, id)), 0);
        EXPECT_EQ(wait_for_exit(child), 0) << read_file(root / "stderr.txt");
        check_log(read_file(log));
        fs::remove_all(root);
    }
}

} // namespace
