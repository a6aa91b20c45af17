// Runs the DirectDraw test program as a subprocess in a folder of its own: headless, where its
// frame captures must equal pictures ImageMagick draws from the same drawing, and under a private
// Xvfb with the SDL3 stand-in, where screenshots of the window must show the same pictures.
#include <gtest/gtest.h>

#include "window_run.h"

#include <fmt/format.h>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// The test palette: red i, green 3i, blue 255 - i; entry 200 pure red.
std::string palette_colour(unsigned i) {
    if (i == 200)
        return "rgb(255,0,0)";
    // The product is cut to a byte, so green wraps: entry 100 gives 300 & 0xFF = 44 and the colour
    // rgb(100,44,155). The program builds its palette by the same rule, and the two must change
    // together.
    return fmt::format("rgb({},{},{})", i, (i * 3) & 0xFF, 255 - i);
}

// GoogleTest makes a new fixture object for each test, so the tests share no folder, and captures
// or marker files of one can't be taken for another's.
class DirectDrawRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = new_run_folder("/tmp/e2e-ddraw-XXXXXX");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "game" / "DD");
        fs::copy_file(fs::path(DDRAW_FIXTURE_DIR) / "GAME.EXE", root / "game" / "DD" / "GAME.EXE");
        // An 8-bit BMP of an odd width, uncompressed: with more than 16 colours ImageMagick
        // keeps 8 bits a pixel.
        ASSERT_EQ(shell(fmt::format(
                      "{} -size 317x199 gradient:yellow-navy -fill lime -draw 'rectangle 10,20 "
                      "100,60' -fill white -draw 'circle 200,120 230,150' -colors 64 -type "
                      "Palette -compress none BMP3:{}",
                      CONVERT_PATH, (root / "game" / "PICTURE.BMP").string())),
                  0);
        std::string bmp = read_file(root / "game" / "PICTURE.BMP");
        ASSERT_GT(bmp.size(), 30u);
        // Byte 28 is the low byte of the bit count: 14 bytes of file header, then offset 14 of the
        // info header. The size check above keeps the index in range.
        ASSERT_EQ(bmp[28], 8) << "not an 8-bit BMP";
        environment = run_environment(root);
        pass_asan_options(environment);
        // Comes last because the DrawDib picture is decoded from the BMP written above. A fatal
        // failure inside it also keeps the test body from running.
        make_expected_pictures();
    }

    void TearDown() override { fs::remove_all(root); }

    // The three pictures the drawing must give, drawn by ImageMagick; the DrawDib one is
    // ImageMagick's decode of the BMP on black, packed to RGB565 and widened as captures do.
    void make_expected_pictures() {
        // ImageMagick's rectangles include both corners, hence the + 47. Band 3 covers rows 144 to
        // 191 with entry 10 + 72 = 82, rgb(82,246,173), as the program's 10 + y / 48 * 24 gives
        // for those rows.
        std::string bands;
        for (unsigned band = 0; band < 10; ++band)
            bands += fmt::format(" -fill '{}' -draw 'rectangle 0,{} 639,{}'",
                                 palette_colour(10 + band * 24), band * 48, band * 48 + 47);
        ASSERT_EQ(shell(fmt::format("{} -size 640x480 xc:black{} {}", CONVERT_PATH, bands,
                                    (root / "flip-bands-expected.png").string())),
                  0);
        // The fill's rectangle 100,50 to 300,250 excludes its right and bottom edges, so it ends
        // at 299,249. The sprite lies at 120,70, but its left 16 columns hold the key colour 0 and
        // stay unpainted, which leaves 136 to 151 across and 70 to 101 down. Around them the
        // surface is expected to show entry 0.
        ASSERT_EQ(
            shell(fmt::format("{} -size 640x480 'xc:{}' -fill '{}' -draw 'rectangle 100,50 "
                              "299,249' -fill '{}' -draw 'rectangle 136,70 151,101' {}",
                              CONVERT_PATH, palette_colour(0), palette_colour(200),
                              palette_colour(77), (root / "flip-blit-expected.png").string())),
            0);
        ASSERT_EQ(shell(fmt::format("{} {} -background black -extent 640x480 -depth 8 rgb:{}",
                                    CONVERT_PATH, (root / "game" / "PICTURE.BMP").string(),
                                    (root / "decoded.rgb").string())),
                  0);
        // Each byte loses its low bits and is widened again, rounding down: red 200 becomes 200 >>
        // 3 = 25, then 25 * 255 // 31 = 205, while green 200 becomes 50 and then 202. Captures
        // must round the same way, since the comparison allows no difference.
        ASSERT_EQ(shell(fmt::format(
                      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                      "d = bytearray(open(sys.argv[1], 'rb').read()); bits = [5, 6, 5] * "
                      "(len(d) // 3); d = bytes((v >> (8 - b)) * 255 // ((1 << b) - 1) for v, b "
                      "in zip(d, bits)); Image.frombytes('RGB', (640, 480), d).save(sys.argv[2])\" "
                      "{} {}",
                      (root / "decoded.rgb").string(), (root / "dib-expected.png").string())),
                  0);
    }

    pid_t start(std::map<std::string, std::string> const& extra) {
        auto all = environment;
        // Inserting into a map keeps entries already there, so extra can add variables but not
        // replace one that the base environment sets.
        all.insert(extra.begin(), extra.end());
        return start_program(DDRAW_PROGRAM_PATH, {"--play"}, root, all);
    }

    int run(std::map<std::string, std::string> const& extra = {}) {
        return wait_for_exit(start(extra));
    }

    // The capture made a PNG, then ImageMagick's count of pixels that differ from the expected.
    std::string differing_pixels(std::string const& name) {
        fs::path png = root / (name + ".png");
        // Raw RGB has no header, so the size and depth must be given; they match the 640x480 that
        // captures.txt is checked for.
        if (shell(fmt::format("{} -size 640x480 -depth 8 rgb:{} {}", CONVERT_PATH,
                              (root / (name + ".rgb")).string(), png.string())) != 0)
            return "no picture";
        fs::path metric = root / (name + ".metric");
        // The count goes to standard error, hence the redirection. The exit status isn't tested,
        // because compare also answers nonzero when the pictures merely differ.
        shell(fmt::format("compare -metric AE {} {} null: 2>{}", png.string(),
                          (root / (name + "-expected.png")).string(), metric.string()));
        return read_file(metric);
    }

    fs::path root;
    std::map<std::string, std::string> environment;
};

TEST_F(DirectDrawRun, CapturesEqualImageMagicksPicturesAfterEachStep) {
    int code = run({{"RECOMP_HEADLESS", "1"}});
    ASSERT_EQ(code, 0) << read_file(root / "stderr.txt");
    EXPECT_EQ(read_file(root / "stderr.txt"), "");
    std::size_t bmp_size = fs::file_size(root / "game" / "PICTURE.BMP");
    // The program appends these lines as it goes, so their order is checked too. The read count
    // must equal the whole BMP's size, and 1 is DrawDibDraw's answer for success.
    EXPECT_EQ(read_file(root / "captures.txt"),
              fmt::format("flip-bands 640x480\nflip-blit 640x480\nread {} drawn 1\ndib 640x480\n",
                          bmp_size));
    for (std::string name : {"flip-bands", "flip-blit", "dib"})
        EXPECT_EQ(differing_pixels(name), "0") << name;
}

TEST_F(DirectDrawRun, AnUnhandledSlotStopsTheGameWithItsText) {
    // This scenario calls the method at offset 0x30 before setting the display mode, so the
    // program must stop ahead of its first capture and leave no captures.txt.
    int code = run({{"RECOMP_HEADLESS", "1"}, {"E2E_SCENARIO", "unhandled"}});
    EXPECT_EQ(code, 1);
    std::string err = read_file(root / "stderr.txt");
    EXPECT_NE(err.find("the runtime doesn't have IDirectDraw method 0x30 yet"), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(root / "captures.txt"));
}

#ifdef STANDIN_FOLDER
TEST_F(DirectDrawRun, TheWindowShowsTheFlippedThenTheDrawDibPicture) {
    // The name is turned into a std::string below, which a null pointer doesn't allow, so the test
    // has to end here without a display.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    for (std::string glide : {"", "gpu"}) {
        SCOPED_TRACE(glide);
        // Both passes share one folder. A leftover ready file would end the wait before the new
        // picture is shown, and a leftover go file would let the program run on before its
        // screenshot.
        for (std::string name : {"flip-bands", "flip-blit", "dib"}) {
            fs::remove(root / (name + ".ready"));
            fs::remove(root / (name + ".go"));
        }
        fs::remove(root / "captures.txt");
        std::map<std::string, std::string> extra = {
            {"DISPLAY", std::getenv("DISPLAY")},
            {"LD_LIBRARY_PATH", STANDIN_FOLDER},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"E2E_WAIT", "1"},
        };
        if (!glide.empty())
            extra["RECOMP_GLIDE"] = glide;
        // Started without waiting, since the program stays at each picture until this test answers
        // it.
        pid_t child = start(extra);
        // The names must follow the program's drawing order. It gives up on an unanswered picture
        // after 20 seconds.
        for (std::string name : {"flip-bands", "flip-blit", "dib"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(wait_for_file(root / (name + ".ready"))) << read_file(root / "stderr.txt");
            std::string id = window_id("E2E DirectDraw");
            ASSERT_FALSE(id.empty());
            EXPECT_TRUE(window_shows(id, root / (name + "-expected.png"),
                                     root / (name + "-window.png"), root / "verdict.txt"))
                << read_file(root / "verdict.txt");
            // Written only after the screenshot, because the program draws its next picture as
            // soon as it sees this file. A mismatch above doesn't end the loop, so the answer
            // still comes.
            std::ofstream(root / (name + ".go")) << "";
        }
        EXPECT_EQ(wait_for_exit(child), 0) << read_file(root / "stderr.txt");
    }
}
#endif

} // namespace
