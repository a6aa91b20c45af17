// Runs the Glide test program headless as a subprocess: the imports it binds, the lines it
// prints and its front picture, compared with a model's picture by ImageMagick.
#include "window_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::read_file;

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

class GlideRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/e2e-glide-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "E2E.AppImage") << "";
        fs::create_directories(root / "game" / "GLIDE");
        fs::copy_file(fs::path(GLIDE_FIXTURE_DIR) / "GAME.EXE",
                      root / "game" / "GLIDE" / "GAME.EXE");
        environment = {{"PATH", "/usr/bin:/bin"},
                       {"APPIMAGE", (root / "app" / "E2E.AppImage").string()},
                       {"RECOMP_HEADLESS", "1"},
                       {"RECOMP_SCALE", "2"},
                       {"RECOMP_IMPORTS", (root / "imports.txt").string()},
                       {"GLIDE_E2E_PICTURE", (root / "front.ppm").string()}};
    }

    void TearDown() override { fs::remove_all(root); }

    int run() {
        return e2e::wait_for_exit(
            e2e::start_program(GLIDE_PROGRAM_PATH, {"--play"}, root, environment));
    }

    fs::path root;
    std::map<std::string, std::string> environment;
};

TEST(GlideRelease, ImportsTheFiftyNamesAndOneMoreFromGlide2x) {
    std::string dump = command_output("i686-w64-mingw32-objdump -p " +
                                      (fs::path(GLIDE_FIXTURE_DIR) / "GAME.EXE").string());
    std::size_t start = dump.find("DLL Name: glide2x.dll");
    ASSERT_NE(start, std::string::npos) << dump;
    // The table runs to its first empty line.
    std::size_t end = dump.find("\n\n", start);
    std::istringstream lines(dump.substr(start, end - start));
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string vma, hint, name;
        if (words >> vma >> hint >> name && hint != "Hint/Ord" && name != "glide2x.dll")
            names.push_back(name);
    }
    EXPECT_EQ(names.size(), 51u);
    EXPECT_NE(std::find(names.begin(), names.end(), "_grSstWinOpen@28"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "_guTexAllocateMemory@60"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "grGlideGetVersion"), names.end());
}

TEST_F(GlideRun, HeadlessFramesLeaveOnlyTheLastPointerOverTheBase) {
    ASSERT_EQ(run(), 42) << read_file(root / "stderr.txt") << read_file(root / "stdout.txt");
    EXPECT_EQ(read_file(root / "imports.txt"), "glide2x.dll!grGlideGetVersion");
    EXPECT_NE(read_file(root / "stdout.txt").find("Glide at 1280x960, drawn by the processor\n"),
              std::string::npos);
    std::string differing =
        command_output("compare -metric AE " + (root / "front.ppm").string() + " " +
                       (fs::path(GLIDE_FIXTURE_DIR) / "expected.ppm").string() + " null:");
    EXPECT_EQ(differing, "0");
}

} // namespace
