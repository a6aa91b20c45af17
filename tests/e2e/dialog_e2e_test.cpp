// Runs the dialog test program headless as a subprocess in a folder of its own: its accelerator
// reaches the window procedure, which opens the program's dialog; without a window the dialog
// answers Cancel after its procedure has filled it.
#include "window_run.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using e2e::read_file;

class DialogRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/e2e-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "game" / "WIN");
        fs::copy_file(fs::path(DIALOG_FIXTURE_DIR) / "GAME.EXE",
                      root / "game" / "WIN" / "GAME.EXE");
    }

    void TearDown() override { fs::remove_all(root); }

    // Runs the program on the game folder with no display and no SDL3; answers its exit code.
    int run() {
        return e2e::wait_for_exit(
            e2e::start_program(DIALOG_PROGRAM_PATH, {(root / "game").string()}, root,
                               {{"PATH", "/usr/bin:/bin"}, {"RECOMP_HEADLESS", "1"}}));
    }

    fs::path root;
};

TEST_F(DialogRun, TheAcceleratorOpensTheDialogWhichAnswersCancelHeadless) {
    EXPECT_EQ(run(), 2) << read_file(root / "stderr.txt");
    EXPECT_EQ(read_file(root / "stdout.txt"),
              "1 modules loaded, 3 functions, 14 imports for the runtime\n"
              "dialog 0x65 can't be shown without a window, and answers Cancel\n"
              "dialog 0x65 closed with 2\n"
              "dialog 0x66 isn't in the program's resources\n"
              "the game exited with code 2\n");
    EXPECT_EQ(read_file(root / "stderr.txt"), "");
    // The menu takes the first handle and the window the next; the dialog and its three controls
    // follow. The text read back keeps its ASCII only.
    EXPECT_EQ(read_file(root / "messages.txt"), "window 0x108 0x1 0x0 0x7ffc0000\n"
                                                "menu 0x104, accelerators 68, window 0x108\n"
                                                "window 0x108 0x18 0x1 0x0\n"
                                                "window 0x108 0x1c 0x1 0x0\n"
                                                "window 0x108 0x6 0x1 0x0\n"
                                                "window 0x108 0x7 0x0 0x0\n"
                                                "window 0x108 0x111 0x1012c 0x0\n"
                                                "dialog 0x10c 0x110 0x110 0x77\n"
                                                "list lines 0 1, count 2\n"
                                                "text 6 \"Caf ok\"\n"
                                                "list 0x110, timer 5\n"
                                                "DialogBoxParamA 2 -1\n"
                                                "translated 1\n");
}

} // namespace
