/*
 * Writes pictures with write_png and has independent tools judge the files: pngcheck for the
 * format, a Python script for the block layout and the rows, and ImageMagick for the pixels.
 * Refused and interrupted writes are checked by their printed line and by the absence of a file.
 * The two checksums are tested apart from the files. The fixture gives each test its own temporary
 * folder, and noise supplies repeatable pixels.
 */
#include "host/script/png.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace recomp {
namespace {

namespace fs = std::filesystem;

// Keeps spaces and other special characters in a path from reaching the shell. The path itself
// must not hold a single quote.
std::string quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Mixes stderr into the answer, which the comparison with ImageMagick relies on, since compare
// prints its count there. A failed command adds its raw wait status, so it can't match an expected
// output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return "popen failed";
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    int status = pclose(pipe);
    if (status != 0)
        out += "\nexit status " + std::to_string(status);
    return out;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fixed seed gives the same bytes on every run, and random bytes make a shifted or swapped row
// show up.
std::vector<uint8_t> noise(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

class PngTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("png_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// The lengths add up to the height times (1 + 3 x width), as each row starts with a filter byte.
// For 640 x 480 that is 480 x 1921 = 922080, or 14 blocks of 65535 and one of 4590.
struct PictureCase {
    uint32_t width;
    uint32_t height;
    const char* blocks; // stored block lengths, as the oracle lists them
};

TEST_F(PngTest, PicturesPassPngcheckAndInflateToTheirRows) {
    const PictureCase cases[] = {
        {1, 1, "4x1"},  {640, 480, "65535x14 4590x1"}, {317, 199, "65535x2 58378x1"},
        {3, 7, "70x1"}, {21845, 1, "65535x1 1x1"}, // a row that fills one block to the byte
    };
    for (const auto& picture : cases) {
        SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height));
        auto pixels = noise(std::size_t{picture.width} * picture.height * 3, picture.width);
        fs::path png = folder / "picture.png";
        fs::path rgb = folder / "picture.rgb";
        std::ofstream(rgb, std::ios::binary)
            .write(reinterpret_cast<const char*>(pixels.data()),
                   static_cast<std::streamsize>(pixels.size()));
        ASSERT_TRUE(write_png(png, picture.width, picture.height, pixels));
        // With -q pngcheck says nothing about a good file, so any text is a failure.
        std::string check = run("pngcheck -q " + quote(png));
        EXPECT_EQ(check, "");
        std::string size = std::to_string(picture.width) + " " + std::to_string(picture.height);
        EXPECT_EQ(
            run("/usr/bin/python3 " PNG_ORACLE " " + quote(png) + " " + quote(rgb) + " " + size),
            std::string(picture.blocks) + "\n");
        // ImageMagick's policy refuses pictures wider than 16K.
        if (picture.width > 16000)
            continue;
        std::string geometry = std::to_string(picture.width) + "x" + std::to_string(picture.height);
        // The AE metric counts differing pixels. The geometry and depth are needed because the raw
        // file has no header.
        EXPECT_EQ(run("compare -metric AE -size " + geometry + " -depth 8 rgb:" + quote(rgb) + " " +
                      quote(png) + " null:"),
                  "0");
    }
}

TEST_F(PngTest, TheSamePictureTwiceGivesIdenticalFiles) {
    auto pixels = noise(33 * 17 * 3, 5);
    ASSERT_TRUE(write_png(folder / "a.png", 33, 17, pixels));
    ASSERT_TRUE(write_png(folder / "b.png", 33, 17, pixels));
    // A replaced file holds only the new picture.
    std::ofstream(folder / "c.png") << std::string(2'000'000, 'x');
    // The new file is far shorter than the two million bytes it replaces, so any old bytes left at
    // the end would break the comparison below.
    ASSERT_TRUE(write_png(folder / "c.png", 33, 17, pixels));
    EXPECT_EQ(read_file(folder / "a.png"), read_file(folder / "b.png"));
    EXPECT_EQ(read_file(folder / "a.png"), read_file(folder / "c.png"));
}

TEST_F(PngTest, RefusedPicturesPrintTheLineAndLeaveNoFile) {
    struct Refused {
        fs::path path;
        uint32_t width;
        uint32_t height;
        std::string line;
    };
    // The same three bytes serve every case, so the size checks have to come before the pixels are
    // looked at.
    std::vector<uint8_t> pixel{1, 2, 3};
    // The tall picture needs 0x20000000 rows of 4 bytes, which is 2^31 and one more than a PNG
    // chunk length may be. The huge one needs more than 32 bits for its row length, so the sizes
    // have to be worked out in 64 bits.
    const Refused cases[] = {
        {folder / "missing" / "shot.png", 1, 1,
         "couldn't write " + (folder / "missing" / "shot.png").string() +
             ": No such file or directory\n"},
        {folder / "empty.png", 0, 0,
         "couldn't write " + (folder / "empty.png").string() + ": the picture is empty\n"},
        {folder / "flat.png", 5, 0,
         "couldn't write " + (folder / "flat.png").string() + ": the picture is empty\n"},
        // 12.9 GB of rows: refused before anything is allocated.
        {folder / "huge.png", 0xFFFFFFFF, 1,
         "couldn't write " + (folder / "huge.png").string() +
             ": the picture is too large for one PNG data chunk\n"},
        {folder / "tall.png", 1, 0x20000000,
         "couldn't write " + (folder / "tall.png").string() +
             ": the picture is too large for one PNG data chunk\n"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.path.string());
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(write_png(refused.path, refused.width, refused.height, pixel));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), refused.line);
        EXPECT_FALSE(fs::exists(refused.path));
    }
}

TEST_F(PngTest, AShortWriteRemovesThePartialFile) {
    // A file size limit makes the write stop part-way, as a full disk would.
    fs::path png = folder / "limited.png";
    fs::path out = folder / "stdout.txt";
    // The limit applies to a whole process, so a child takes it and the test runner keeps writing
    // freely.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal would end the child at the limit. When it is ignored, the write
        // fails with an error that write_png can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100'000, 100'000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(77);
        // The parent can't capture what the child prints, so the child sends its output to a file
        // that the parent reads afterwards.
        if (std::freopen(out.c_str(), "w", stdout) == nullptr)
            _exit(78);
        // The picture needs over 900000 bytes, so the limit of 100000 is met part-way through.
        auto pixels = noise(640 * 480 * 3, 9);
        bool wrote = write_png(png, 640, 480, pixels);
        // _exit doesn't flush stdio, so the line would be lost without this. A normal exit would
        // also run the exit handlers inherited from the test runner.
        std::fflush(stdout);
        // Success for the child means that the write was refused, so a picture that was written
        // answers 1.
        _exit(wrote ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Only a limit that couldn't be set skips the test. A failed redirection exits with 78 and
    // fails below.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no file size limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto text = read_file(out);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "couldn't write " + png.string() + ": File too large\n");
    EXPECT_FALSE(fs::exists(png));
}

TEST(PngChecksums, MatchTheirPublishedValues) {
    // Check values of the two standards for the nine digits "123456789".
    std::string digits = "123456789";
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
    EXPECT_EQ(png_crc32(bytes), 0xCBF43926u);
    EXPECT_EQ(png_adler32(bytes), 0x091E01DEu);
    // A run long enough to need the intermediate reductions: every byte 0xFF.
    std::vector<uint8_t> ones(100'000, 0xFF);
    // A slow reference that reduces after every byte. Without any reduction the second sum would
    // pass 10^12 and overflow 32 bits.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : ones) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(png_adler32(ones), b << 16 | a);
}

} // namespace
} // namespace recomp
