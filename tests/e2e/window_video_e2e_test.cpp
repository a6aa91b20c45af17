// The windowed test program on a real X server (a private Xvfb) with the SDL3 stand-in: its first
// CreateWindowExA opens the game window, and the back end it chose is reported with the driver's
// own strings, which glxinfo -B reads independently.
#include <gtest/gtest.h>

#include "window_run.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace e2e;

// The value of the line of `glxinfo -B` that begins with the label.
std::string glxinfo_value(std::string const& label) {
    FILE* pipe = popen("glxinfo -B 2>/dev/null", "r");
    if (!pipe)
        return {};
    std::string text;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe))
        text += buffer.data();
    pclose(pipe);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find(label);
        if (at != std::string::npos)
            return line.substr(at + label.size());
    }
    return {};
}

class WindowVideoRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        root = new_run_folder("/tmp/e2e-window-video-XXXXXX");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "game" / "WIN");
        fs::copy_file(fs::path(WINDOW_FIXTURE_DIR) / "GAME.EXE",
                      root / "game" / "WIN" / "GAME.EXE");
    }

    void TearDown() override { fs::remove_all(root); }

    // Runs the program on the display with the stand-in; answers its exit code.
    int run(std::optional<std::string> glide) {
        auto environment = run_environment(root);
        environment["DISPLAY"] = std::getenv("DISPLAY");
        environment["LD_LIBRARY_PATH"] = STANDIN_FOLDER;
        environment["LIBGL_ALWAYS_SOFTWARE"] = "1";
        if (glide)
            environment["RECOMP_GLIDE"] = *glide;
        return wait_for_exit(start_program(WINDOW_PROGRAM_PATH, {"--play"}, root, environment));
    }

    fs::path root;
};

constexpr const char* loaded_line = "1 modules loaded, 3 functions, 16 imports for the runtime\n";
constexpr const char* game_lines = "message box: E2E Window: quit with 23 after 3 ticks\n"
                                   "the game exited with code 23\n";

TEST_F(WindowVideoRun, ReportsTheBackEndWithTheDriversStrings) {
    std::string renderer = glxinfo_value("OpenGL renderer string: ");
    std::string version = glxinfo_value("OpenGL core profile version string: ");
    ASSERT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    ASSERT_FALSE(version.empty());
    struct Case {
        std::optional<std::string> glide;
        std::string window_line;
    };
    for (auto const& test_case :
         {Case{std::nullopt,
               "OpenGL here is software (" + renderer + "), so the processor draws\n"},
          Case{"gpu", "OpenGL " + version + " on " + renderer + "\n"}, Case{"cpu", ""}}) {
        int code = run(test_case.glide);
        EXPECT_EQ(code, 23) << read_file(root / "stderr.txt");
        EXPECT_EQ(read_file(root / "stdout.txt"), loaded_line + test_case.window_line + game_lines)
            << test_case.glide.value_or("(unset)");
    }
}

} // namespace
