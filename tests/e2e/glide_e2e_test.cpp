// Runs the Glide test program as a subprocess: headless, the imports it binds, the lines it prints
// and its front picture, compared with a model's picture by ImageMagick; and in its window on a
// private Xvfb with the SDL3 stand-in, drawn by the graphics card on llvmpipe and on softpipe.
#include "window_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

using e2e::command_output;

// A fresh folder with the release installed in game/GLIDE; empty when none can be made.
fs::path installed_release() {
    // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable array and
    // is read again afterwards for the path. On failure the empty path makes the fixtures' SetUp
    // assertion stop the test.
    char pattern[] = "/tmp/e2e-glide-XXXXXX";
    if (!mkdtemp(pattern))
        return {};
    fs::path root = pattern;
    fs::create_directories(root / "app");
    // Writing an empty string through a temporary stream creates the file and closes it at once.
    // APPIMAGE in both fixtures points at this file.
    std::ofstream(root / "app" / "E2E.AppImage") << "";
    fs::create_directories(root / "game" / "GLIDE");
    fs::copy_file(fs::path(GLIDE_FIXTURE_DIR) / "GAME.EXE", root / "game" / "GLIDE" / "GAME.EXE");
    return root;
}

class GlideRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = installed_release();
        ASSERT_FALSE(root.empty());
        environment = {{"PATH", "/usr/bin:/bin"},
                       {"APPIMAGE", (root / "app" / "E2E.AppImage").string()},
                       {"RECOMP_HEADLESS", "1"},
                       {"RECOMP_SCALE", "2"},
                       {"RECOMP_IMPORTS", (root / "imports.txt").string()},
                       {"GLIDE_E2E_PICTURE", (root / "front.ppm").string()}};
    }

    void TearDown() override { fs::remove_all(root); }

    // Answers the program's exit code. The program asks to exit with 42 only after its frames are
    // drawn and the picture step is done, so the tests take 42 as a complete run.
    int run() {
        return e2e::wait_for_exit(
            e2e::start_program(GLIDE_PROGRAM_PATH, {"--play"}, root, environment));
    }

    fs::path root;
    // Read anew at each run, so a test may change or add entries between SetUp and run, or between
    // two runs.
    std::map<std::string, std::string> environment;
};

TEST(GlideRelease, ImportsTheFiftyNamesAndOneMoreFromGlide2x) {
    std::string dump = command_output("i686-w64-mingw32-objdump -p " +
                                      (fs::path(GLIDE_FIXTURE_DIR) / "GAME.EXE").string());
    std::size_t start = dump.find("DLL Name: glide2x.dll");
    ASSERT_NE(start, std::string::npos) << dump;
    // The table runs to its first empty line.
    std::size_t end = dump.find("\n\n", start);
    // If no empty line follows, end is npos and substr simply stops at the end of the dump.
    std::istringstream lines(dump.substr(start, end - start));
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string vma, hint, name;
        // A row counts when it has at least three words, the third being the name. The column
        // heading is dropped by its second word, and the "DLL Name: glide2x.dll" line, which also
        // splits into three words, by its third.
        if (words >> vma >> hint >> name && hint != "Hint/Ord" && name != "glide2x.dll")
            names.push_back(name);
    }
    EXPECT_EQ(names.size(), 51u);
    // The number after @ is the stdcall argument size in bytes: 28 is the seven arguments the
    // program passes to grSstWinOpen, and 60 the fifteen of guTexAllocateMemory.
    EXPECT_NE(std::find(names.begin(), names.end(), "_grSstWinOpen@28"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "_guTexAllocateMemory@60"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "grGlideGetVersion"), names.end());
}

TEST_F(GlideRun, HeadlessFramesLeaveOnlyTheLastPointerOverTheBase) {
    ASSERT_EQ(run(), 42) << read_file(root / "stderr.txt") << read_file(root / "stdout.txt");
    EXPECT_EQ(read_file(root / "imports.txt"), "glide2x.dll!grGlideGetVersion");
    // The size is the 640 x 480 guest screen times the RECOMP_SCALE of 2.
    EXPECT_NE(read_file(root / "stdout.txt").find("Glide at 1280x960, drawn by the processor\n"),
              std::string::npos);
    // The AE metric counts the pixels that differ, and null: discards the difference image. The
    // picture is written after the third swap, when the pointer was drawn at (400, 300).
    std::string differing =
        command_output("compare -metric AE " + (root / "front.ppm").string() + " " +
                       (fs::path(GLIDE_FIXTURE_DIR) / "expected.ppm").string() + " null:");
    EXPECT_EQ(differing, "0");
}

TEST_F(GlideRun, HeadlessTrianglesAreDrawnByTheProcessorAlikeForEveryThreadCount) {
    // The program tests only whether this variable is set, not its value. Here it selects the
    // textured frame while RECOMP_HEADLESS stays in force.
    environment["GLIDE_E2E_WINDOW"] = "1";
    std::string pictures[2];
    const char* threads[] = {"1", "15"};
    for (int i = 0; i < 2; ++i) {
        environment["RECOMP_THREADS"] = threads[i];
        // A file for each run keeps the second picture from replacing the first.
        environment["GLIDE_E2E_PICTURE"] = (root / ("front" + std::to_string(i) + ".ppm")).string();
        ASSERT_EQ(run(), 42) << read_file(root / "stderr.txt") << read_file(root / "stdout.txt");
        EXPECT_NE(read_file(root / "stdout.txt").find("drawn by the processor\n"),
                  std::string::npos);
        pictures[i] = read_file(environment["GLIDE_E2E_PICTURE"]);
    }
    // Two empty pictures would compare equal, so equality proves something only after this check.
    ASSERT_FALSE(pictures[0].empty());
    EXPECT_EQ(pictures[0], pictures[1]);
    // The environment still names the second run's picture. As the first must equal it, one
    // comparison with the model covers both.
    std::string differing =
        command_output("compare -metric AE " + environment["GLIDE_E2E_PICTURE"] + " " +
                       (fs::path(GLIDE_FIXTURE_DIR) / "triangles.ppm").string() + " null:");
    EXPECT_EQ(differing, "0");
}

#ifdef STANDIN_FOLDER
struct Ppm {
    int width = 0;
    int height = 0;
    std::string rgb;
    std::array<int, 3> at(int x, int y) const {
        // Rows are packed without padding, three bytes a pixel: at width 1280, (201, 161) starts
        // at byte 3 * (161 * 1280 + 201) = 618843. The coordinates must lie inside the picture.
        // The casts keep a byte of 255 from turning negative where char is signed.
        std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};

Ppm read_ppm(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    Ppm ppm;
    std::string magic;
    int top = 0;
    file >> magic >> ppm.width >> ppm.height >> top;
    // Takes exactly the one whitespace byte that ends the header. Skipping whitespace freely could
    // eat pixels, since the clear colour's red, 0x20, is itself a space.
    file.get();
    ppm.rgb.assign(std::istreambuf_iterator<char>(file), {});
    // A missing, cut or overlong file becomes a 0 x 0 picture, which the caller's size assertions
    // reject.
    if (magic != "P6" || ppm.rgb.size() != 3u * ppm.width * ppm.height)
        ppm = {};
    return ppm;
}

class GlideWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Only on the private X server that the test's own wrapper starts.
        if (!std::getenv("GLIDE_E2E_XVFB") || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the private X server";
        root = installed_release();
        ASSERT_FALSE(root.empty());
    }

    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when no folder was made and root is still
        // empty.
        if (!root.empty())
            fs::remove_all(root);
    }

    // The driver name goes to Mesa as GALLIUM_DRIVER, which picks the software renderer. DISPLAY
    // can't be null here, because SetUp skips the test without it.
    int run(std::string const& driver) {
        std::map<std::string, std::string> environment = {
            {"PATH", "/usr/bin:/bin"},
            {"APPIMAGE", (root / "app" / "E2E.AppImage").string()},
            {"DISPLAY", std::getenv("DISPLAY")},
            {"LD_LIBRARY_PATH", STANDIN_FOLDER},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"GALLIUM_DRIVER", driver},
            {"RECOMP_GLIDE", "gpu"},
            {"RECOMP_SCALE", "2"},
            {"RECOMP_NO_VSYNC", "1"},
            {"GLIDE_E2E_WINDOW", "1"},
            {"GLIDE_E2E_PICTURE", (root / "front.ppm").string()},
        };
        return e2e::wait_for_exit(
            e2e::start_program(GLIDE_PROGRAM_PATH, {"--play"}, root, environment));
    }

    fs::path root;
};

TEST_F(GlideWindowRun, TheCardDrawsTexturesPolygonsAndTheLfb) {
    struct Sample {
        int x, y; // guest pixels
        std::array<int, 3> rgb;
    };
    // Each point lies well inside its shape, away from edges where renderers may differ. The
    // texels 0x07E0 and 0x001F and the overlay's 0xF800 are pure green, blue and red in 5-6-5
    // form.
    const Sample samples[] = {
        {100, 80, {0, 255, 0}},         // the triangle, with the allocation's texture
        {450, 150, {0, 0, 255}},        // the polygon, with the addressed texture
        {230, 320, {255, 0, 0}},        // the LFB overlay
        {600, 450, {0x20, 0x40, 0x60}}, // the clear colour
    };
    for (std::string driver : {"llvmpipe", "softpipe"}) {
        SCOPED_TRACE(driver);
        ASSERT_EQ(run(driver), 42) << read_file(root / "stderr.txt");
        EXPECT_NE(
            read_file(root / "stdout.txt").find("Glide at 1280x960, drawn by the graphics card\n"),
            std::string::npos)
            << read_file(root / "stdout.txt");
        Ppm front = read_ppm(root / "front.ppm");
        // The size is asserted before sampling because the pixel lookup doesn't check its range.
        ASSERT_EQ(front.width, 1280);
        ASSERT_EQ(front.height, 960);
        for (const Sample& sample : samples) {
            // At scale 2 a guest pixel covers a 2 x 2 block, and this reads its lower right pixel:
            // guest (100, 80) becomes (201, 161). The tolerance of 1 allows for rounding in colour
            // conversion.
            auto got = front.at(2 * sample.x + 1, 2 * sample.y + 1);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], sample.rgb[c], 1) << sample.x << "," << sample.y;
        }
    }
}

#endif

} // namespace
