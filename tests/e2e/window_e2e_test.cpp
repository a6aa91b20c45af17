// Runs the windowed test program headless as a subprocess in a folder of its own and checks its
// message loop by what the procedures recorded, its lines and its exit code.
#include <gtest/gtest.h>

#include "window_run.h"

#include <string>

namespace {

using namespace e2e;

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = new_run_folder("/tmp/e2e-window-XXXXXX");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "game" / "WIN");
        fs::copy_file(fs::path(WINDOW_FIXTURE_DIR) / "GAME.EXE",
                      root / "game" / "WIN" / "GAME.EXE");
    }

    void TearDown() override { fs::remove_all(root); }

    // Runs the program with no display and no SDL3; answers its exit code.
    int run() {
        auto environment = run_environment(root);
        environment["RECOMP_HEADLESS"] = "1";
        return wait_for_exit(start_program(WINDOW_PROGRAM_PATH, {}, root, environment));
    }

    fs::path root;
};

TEST_F(WindowRun, RunsTheMessageLoopHeadlessAndExitsWithTheQuitCode) {
    int code = run();
    EXPECT_EQ(code, 23) << read_file(root / "stderr.txt");
    EXPECT_EQ(read_file(root / "stdout.txt"),
              "1 modules loaded, 3 functions, 16 imports for the runtime\n"
              "message box: E2E Window: quit with 23 after 3 ticks\n"
              "the game exited with code 23\n");
    EXPECT_EQ(read_file(root / "stderr.txt"), "");
    // Creation, the four activation messages, the painting that UpdateWindow asks for,
    // DirectInput's answers, then the window-less timer (set first, and sooner due) before the
    // window's three ticks.
    EXPECT_EQ(read_file(root / "messages.txt"), "window 0x104 1 0x0 0x7ffc0000\n"
                                                "window 0x104 24 0x1 0x0\n"
                                                "window 0x104 28 0x1 0x0\n"
                                                "window 0x104 6 0x1 0x0\n"
                                                "window 0x104 7 0x0 0x0\n"
                                                "dinput 0x0 0x0 0x0, keys down 0\n"
                                                "window 0x104 15 0x0 0x0\n"
                                                "timer 0x104 275 0x108, KillTimer 1\n"
                                                "window 0x104 275 0x1 0x0\n"
                                                "window 0x104 275 0x1 0x0\n"
                                                "window 0x104 275 0x1 0x0\n"
                                                "KillTimer 1\n");
}

} // namespace
