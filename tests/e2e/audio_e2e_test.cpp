// Runs the sound test program as a subprocess: headless, without SDL3, and through the SDL3
// stand-in's disk driver, whose output sox then measures: the tone's frequency and balance, and
// the CD tracks in order.
#include "window_run.h"

#include <gtest/gtest.h>

#include "window_run.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

using e2e::command_output;

// A value of sox's stat effect, such as "RMS     amplitude" or "Rough   frequency".
double stat_value(std::string const& stat, std::string const& name) {
    std::smatch match;
    if (!std::regex_search(stat, match, std::regex(name + ":\\s+(-?[0-9.e+-]+)")))
        return NAN;
    return std::stod(match[1]);
}

constexpr int all_seen = 42;

class SoundRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = new_run_folder("/tmp/e2e-sound-XXXXXX");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "game" / "SND");
        fs::create_directories(root / "game" / "CDA");
        fs::copy_file(fs::path(AUDIO_FIXTURE_DIR) / "GAME.EXE", root / "game" / "SND" / "GAME.EXE");
        const std::pair<const char*, int> tracks[] = {
            {"TRACK02.OGG", 1000}, {"track03.ogg", 1500}, {"Track04.ogg", 2000}};
        for (auto [name, frequency] : tracks) {
            fs::path wav = root / "tone.wav";
            std::string made =
                command_output("sox -n -r 44100 -b 16 -c 1 " + wav.string() + " synth 0.5 sine " +
                               std::to_string(frequency) + " gain -6 && oggenc -Q -o " +
                               (root / "game" / "CDA" / name).string() + " " + wav.string());
            fs::remove(wav);
            ASSERT_TRUE(fs::exists(root / "game" / "CDA" / name)) << made;
        }
        environment = run_environment(root);
    }

    void TearDown() override { fs::remove_all(root); }

    int run() {
        return wait_for_exit(start_program(AUDIO_PROGRAM_PATH, {"--play"}, root, environment));
    }

    // sox's stat of one channel of the disk driver's output over [start, start + length) s.
    std::string stat(fs::path const& raw, int channel, double start, double length) {
        return command_output("sox -t f32 -r 44100 -c 2 " + raw.string() + " -n trim " +
                              std::to_string(start) + " " + std::to_string(length) + " remix " +
                              std::to_string(channel) + " stat");
    }

    // The strongest frequency of sox's spectrum of one channel over [start, start + length) s.
    double peak_frequency(fs::path const& raw, int channel, double start, double length) {
        std::istringstream lines(command_output(
            "sox -t f32 -r 44100 -c 2 " + raw.string() + " -n trim " + std::to_string(start) + " " +
            std::to_string(length) + " remix " + std::to_string(channel) + " stat -freq"));
        double best = NAN, best_power = -1.0, frequency = 0.0, power = 0.0;
        std::string line;
        while (std::getline(lines, line)) {
            if (std::sscanf(line.c_str(), "%lf %lf", &frequency, &power) == 2 &&
                power > best_power) {
                best = frequency;
                best_power = power;
            }
        }
        return best;
    }

    fs::path root;
    std::map<std::string, std::string> environment;
};

TEST_F(SoundRun, KeepsTimeHeadlessAndWithoutSdl3) {
    for (bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "no SDL3");
        if (headless)
            environment["RECOMP_HEADLESS"] = "1";
        else
            environment.erase("RECOMP_HEADLESS");
        EXPECT_EQ(run(), all_seen) << read_file(root / "stderr.txt");
        EXPECT_NE(read_file(root / "stdout.txt").find("  music volume 32768\n"), std::string::npos)
            << read_file(root / "stdout.txt");
    }
}

TEST_F(SoundRun, TheToneAndTheTracksReachTheDevice) {
#ifndef STANDIN_FOLDER
    GTEST_SKIP() << "this build has no SDL3 stand-in";
#else
    fs::path raw = root / "device.raw";
    environment["LD_LIBRARY_PATH"] = STANDIN_FOLDER;
    environment["SDL_AUDIO_DRIVER"] = "disk";
    environment["SDL_AUDIO_DISK_OUTPUT_FILE"] = raw.string();
    ASSERT_EQ(run(), all_seen) << read_file(root / "stderr.txt");
    ASSERT_TRUE(fs::exists(raw)) << "the disk driver wrote nothing where SDL3's name says";
    // The device output is float stereo at 44100 Hz; at least the tone's 0.4 s and three tracks.
    ASSERT_GT(fs::file_size(raw), 44100u * 8 * 1.5) << fs::file_size(raw);

    // Before the tracks: the tone alone, 500 Hz, its left side 20 dB (pan 2000) below its right.
    std::string right = stat(raw, 2, 0.1, 0.2);
    std::string left = stat(raw, 1, 0.1, 0.2);
    EXPECT_NEAR(peak_frequency(raw, 2, 0.1, 0.2), 500.0, 11.0);
    double ratio = stat_value(right, "RMS\\s+amplitude") / stat_value(left, "RMS\\s+amplitude");
    EXPECT_NEAR(ratio, std::pow(10.0, 2000.0 / 2000.0), 0.3) << left << right;

    // The tracks, listened for on the left side in windows of 0.1 s.
    double seconds = double(fs::file_size(raw)) / (44100.0 * 8);
    std::vector<int> heard;
    for (double start = 0.4; start + 0.1 <= seconds; start += 0.1) {
        double frequency = peak_frequency(raw, 1, start, 0.1);
        for (int track : {1000, 1500, 2000}) {
            if (std::fabs(frequency - track) < track * 0.05 &&
                (heard.empty() || heard.back() != track))
                heard.push_back(track);
        }
    }
    EXPECT_EQ(heard, (std::vector<int>{1000, 1500, 2000}));
#endif
}

} // namespace
