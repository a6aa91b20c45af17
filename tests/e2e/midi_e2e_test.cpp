// Runs the MIDI test program as a subprocess: headless with function and with window
// callbacks, and through the SDL3 stand-in's disk driver, where sox hears the two notes.
#include "e2e_subprocess.h"

#include <gtest/gtest.h>

namespace {

using e2e::peak_frequency;
using e2e::read_file;
namespace fs = std::filesystem;

constexpr int all_seen = 42;

class MidiRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/e2e-midi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "E2E.AppImage") << "";
        fs::create_directories(root / "game" / "MID");
        fs::copy_file(fs::path(MIDI_FIXTURE_DIR) / "GAME.EXE", root / "game" / "MID" / "GAME.EXE");
        environment = {{"PATH", "/usr/bin:/bin"},
                       {"APPIMAGE", (root / "app" / "E2E.AppImage").string()}};
    }

    void TearDown() override { fs::remove_all(root); }

    int run() { return e2e::run_program(root, {MIDI_PROGRAM_PATH, "--play"}, environment); }

    fs::path root;
    std::map<std::string, std::string> environment;
};

TEST_F(MidiRun, BothHeadersComeBackThroughEitherCallback) {
    environment["RECOMP_HEADLESS"] = "1";
    for (bool window : {false, true}) {
        SCOPED_TRACE(window ? "window callbacks" : "function callback");
        if (window)
            environment["E2E_MIDI_WINDOW"] = "1";
        EXPECT_EQ(run(), all_seen)
            << read_file(root / "stderr.txt") << read_file(root / "stdout.txt");
    }
}

TEST_F(MidiRun, TheNotesReachTheDevice) {
#ifndef STANDIN_FOLDER
    GTEST_SKIP() << "this build has no SDL3 stand-in";
#else
    fs::path raw = root / "device.raw";
    environment["LD_LIBRARY_PATH"] = STANDIN_FOLDER;
    environment["SDL_AUDIO_DRIVER"] = "disk";
    environment["SDL_AUDIO_DISK_OUTPUT_FILE"] = raw.string();
    ASSERT_EQ(run(), all_seen) << read_file(root / "stderr.txt");
    ASSERT_TRUE(fs::exists(raw));
    ASSERT_GT(fs::file_size(raw), 44100u * 8) << fs::file_size(raw);
    // Middle C for the first half second, the C above for the next.
    EXPECT_NEAR(peak_frequency(raw, 1, 0.1, 0.3), 261.6, 11.0);
    EXPECT_NEAR(peak_frequency(raw, 1, 0.6, 0.3), 523.3, 11.0);
#endif
}

} // namespace
