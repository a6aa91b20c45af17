// Runs the MIDI test program as a subprocess: headless with function and with window
// callbacks, and through the SDL3 stand-in's disk driver, where sox hears the two notes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string command_output(std::string const& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A value of sox's stat effect, such as "RMS     amplitude" or "Rough   frequency".
double stat_value(std::string const& stat, std::string const& name) {
    std::smatch match;
    if (!std::regex_search(stat, match, std::regex(name + ":\\s+(-?[0-9.e+-]+)")))
        return NAN;
    return std::stod(match[1]);
}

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

    int run() {
        std::vector<std::string> entries;
        for (auto const& [name, value] : environment)
            entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = MIDI_PROGRAM_PATH;
        std::string play = "--play";
        char* argv[] = {program.data(), play.data(), nullptr};
        pid_t child = fork();
        if (child == 0) {
            if (chdir(root.c_str()) != 0)
                _exit(120);
            int out = open((root / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execve(program.c_str(), argv, envp.data());
            _exit(121);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
