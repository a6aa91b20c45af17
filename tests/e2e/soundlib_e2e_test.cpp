// Runs the DOS sound-library test program as a subprocess, headless: a double-buffered sample
// and an extended-MIDI sequence play through the PC service, with the sample's end callback.
#include "e2e_subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using e2e::read_file;
namespace fs = std::filesystem;

// Each test gets a temporary folder with the DOS release laid out as the runtime looks for it:
// MAV.EXE beside a data folder whose MAIN.PAC may be empty.
class SoundLibRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/e2e-soundlib-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "E2E.AppImage") << "";
        fs::create_directories(root / "game" / "Velmar");
        std::ofstream(root / "game" / "Velmar" / "MAIN.PAC") << "";
        fs::copy_file(fs::path(DOS_FIXTURE_DIR) / "MAV.EXE", root / "game" / "MAV.EXE");
        environment = {{"PATH", "/usr/bin:/bin"},
                       {"APPIMAGE", (root / "app" / "E2E.AppImage").string()},
                       {"RECOMP_HEADLESS", "1"},
                       {"RECOMP_TRACE", "1"}};
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            environment["ASAN_OPTIONS"] = asan;
    }

    void TearDown() override { fs::remove_all(root); }

    int run() { return e2e::run_program(root, {SOUNDLIB_PROGRAM_PATH}, environment); }

    fs::path root;
    std::map<std::string, std::string> environment;
};

TEST_F(SoundLibRun, ASampleAndASequencePlayThroughThePcService) {
    // 90 is the code the program passes to DOS function 4Ch after writing its report, so any other
    // value means it never got that far.
    ASSERT_EQ(run(), 90) << read_file(root / "stderr.txt") << read_file(root / "stdout.txt");
    // The callback must name the same handle the sample was allocated with. The program stops
    // waiting after 40 BIOS ticks, about 2.2 s, so a sound that never ends shows up as a wrong
    // count or status here.
    EXPECT_EQ(read_file(root / "game" / "REPORT.TXT"),
              "digital driver 4d440001\n"
              "sample 53000000 slot 0 sequence 51000000 loaded 1\n"
              "callbacks 1 for 53000000, sample status 2, sequence status 2\n");
    // The image is four rows of 16 bytes, and its events are a program change, one note with its
    // duration, and the end marker.
    EXPECT_NE(read_file(root / "stdout.txt")
                  .find("  soundlib: init_sequence 0x51000000: 64 bytes, Some(3) events\n"),
              std::string::npos)
        << read_file(root / "stdout.txt");
}

} // namespace
