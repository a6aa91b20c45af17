// Frame presentation from hand-filled guest state in both back ends, read back at computed
// points: with the renderer back end by SDL_RenderReadPixels just before SDL_RenderPresent, with
// OpenGL by read_window_pixels (glReadPixels).

#include "runtime/host/video/video_fixture.h"

#include <array>
#include <cmath>
#include <cstring>

namespace video_test {
namespace {

// The renderer's picture just before each present, in window coordinates.
int presents = 0;
// Each present overwrites it and SetUp empties it, so picture() can tell a frame that was never
// presented from a black one.
std::optional<Shot> presented;
// The window size the current test works in. use() sets both, and read_renderer sizes its shot by
// them, so use() has to run before the first present.
int shown_width = 0, shown_height = 0;

// Starts from an all-black shot of the whole window and copies in what SDL read. If only the
// viewport comes back, the bars in the shot are that zero fill and not pixels that were read.
Shot read_renderer(SDL_Renderer* renderer) {
    SDL_Surface* read = VIDEO_TEST_SDL(SDL_RenderReadPixels)(renderer, nullptr);
    EXPECT_NE(read, nullptr);
    // RGB24 gives three bytes per pixel in the order of Shot, whichever format the renderer handed
    // back.
    SDL_Surface* rgb = VIDEO_TEST_SDL(SDL_ConvertSurface)(read, SDL_PIXELFORMAT_RGB24);
    Shot shot{shown_width, shown_height,
              std::vector<uint8_t>(static_cast<std::size_t>(shown_width) * shown_height * 3, 0)};
    // SDL3 reads only the letterboxed viewport; a whole-window answer starts at 0.
    GlRect view = letterbox_rect(shown_width, shown_height, 640, 480);
    // Each axis is decided by itself. In a 1000 x 480 window a 640 x 480 answer lands at left 180
    // because its width differs, and at top 0 because its height matches.
    int left = rgb->w == shown_width ? 0 : view.x;
    int top = rgb->h == shown_height ? 0 : view.y;
    // Goes row by row because the surface's pitch may be larger than three bytes times its width,
    // while the shot's rows are tightly packed.
    for (int y = 0; y < rgb->h; ++y)
        std::memcpy(shot.rgb.data() + (static_cast<std::size_t>(y + top) * shown_width + left) * 3,
                    static_cast<uint8_t*>(rgb->pixels) + static_cast<std::size_t>(y) * rgb->pitch,
                    static_cast<std::size_t>(rgb->w) * 3);
    VIDEO_TEST_SDL(SDL_DestroySurface)(rgb);
    VIDEO_TEST_SDL(SDL_DestroySurface)(read);
    return shot;
}

// Stands in for SDL_RenderPresent. The read has to come before the real call, since SDL leaves the
// back buffer's contents undefined once it has been presented.
bool reading_present(SDL_Renderer* renderer) {
    ++presents;
    presented = read_renderer(renderer);
    return VIDEO_TEST_SDL(SDL_RenderPresent)(renderer);
}

int swaps = 0;
// Only counts and passes the swap on. Unlike reading_present it keeps no picture, because
// picture() reads the OpenGL window when it is asked.
bool counting_swap(SDL_Window* window) {
    ++swaps;
    return VIDEO_TEST_SDL(SDL_GL_SwapWindow)(window);
}

enum class Source { Primary16, Palette8, Grey8, DrawDib, Glide };

struct Corners {
    Rgb top_left, top_right, bottom_left, bottom_right;
};

// Guest addresses. The object serves as the key in host.ddraw.surfaces, and the pixels start 1 MiB
// higher, clear of it and of the palette key 0x30000100.
constexpr uint32_t primary_object = 0x30000000;
constexpr uint32_t primary_pixels = 0x30100000;

// A 640 x 480 picture of four quadrants.
template <typename T>
T quadrant(uint32_t i, T top_left, T top_right, T bottom_left, T bottom_right) {
    // Turns the running pixel index into column and row: i = 153920 is 240 * 640 + 320, so x = 320
    // and y = 240, the first pixel of the bottom right quadrant.
    uint32_t x = i % 640, y = i / 640;
    if (y < 240)
        return x < 320 ? top_left : top_right;
    return x < 320 ? bottom_left : bottom_right;
}

// The order in a test is SetUp, use(), fill(), present_frame, picture(). fill() looks at
// host.video for the Glide source, so the back end has to be installed first.
class Presentation : public VideoTest {
protected:
    // Tests that loop over cases call this again for each one. The counters and the last picture
    // are globals, so without the reset here they would carry over from the case before.
    void SetUp() override {
        VideoTest::SetUp();
        presents = 0;
        swaps = 0;
        presented.reset();
    }

    // Takes ownership of the video state and hooks its present or swap call before handing it to
    // the host. Only one of the two is hooked, so presents + swaps counts frames in either back
    // end.
    void use(std::unique_ptr<VideoState> video, int width, int height) {
        shown_width = width;
        shown_height = height;
        if (!video->gl)
            video->sdl.SDL_RenderPresent = reading_present;
        else
            video->gl->swap_window = counting_swap;
        host.video = std::move(video);
    }

    // Fills one source and answers the colours its quadrants must show.
    Corners fill(Source source) {
        switch (source) {
        case Source::Primary16:
            add_primary(primary_object, primary_pixels, 640, 480, 2);
            // Full-scale RGB565 values: 0xF800 has all five red bits set, 0x07E0 all six green and
            // 0x001F all five blue. They come back as exactly 255 and need no rounding in the
            // expected colours.
            fill16(primary_pixels, 640 * 480, [](uint32_t i) {
                return quadrant<uint16_t>(i, 0xF800, 0x07E0, 0x001F, 0xFFFF);
            });
            return {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        case Source::Palette8: {
            add_primary(primary_object, primary_pixels, 640, 480, 1);
            fill8(primary_pixels, 640 * 480,
                  [](uint32_t i) { return quadrant<uint8_t>(i, 1, 2, 3, 4); });
            // Any unused key would do here; primary_palette below is what ties the entries to the
            // primary.
            uint32_t palette = 0x30000100;
            auto& entries = host.ddraw.palettes[palette].entries;
            entries[1] = {200, 100, 50};
            entries[2] = {10, 250, 130};
            entries[3] = {255, 255, 0};
            entries[4] = {0, 0, 0};
            host.ddraw.primary_palette = palette;
            // The frame passes through RGB565, so the first two colours are expected with the loss
            // of that round trip. The last two have only 0 and 255 as components and survive
            // unchanged.
            return {expand565(rgb565(200, 100, 50)),
                    expand565(rgb565(10, 250, 130)),
                    {255, 255, 0},
                    {0, 0, 0}};
        }
        // With no palette selected an index is shown as a grey of that value, so 100 becomes (100,
        // 100, 100) before the trip through RGB565.
        case Source::Grey8:
            add_primary(primary_object, primary_pixels, 640, 480, 1);
            fill8(primary_pixels, 640 * 480,
                  [](uint32_t i) { return quadrant<uint8_t>(i, 10, 100, 200, 255); });
            return {expand565(rgb565(10, 10, 10)),
                    expand565(rgb565(100, 100, 100)),
                    expand565(rgb565(200, 200, 200)),
                    {255, 255, 255}};
        case Source::DrawDib: {
            // Leaves an ordinary primary in place with a different colour in each quadrant, so the
            // test fails if the primary is shown instead of the DrawDib frame.
            fill(Source::Primary16);
            auto& frame = host.ddraw.dib_frame.emplace(640 * 480);
            for (uint32_t i = 0; i < frame.size(); ++i)
                frame[i] = quadrant<uint16_t>(i, 0xFFE0, 0x07FF, 0xF81F, 0x8410);
            return {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, expand565(0x8410)};
        }
        case Source::Glide: {
            fill(Source::Primary16);
            GlideState& glide = host.glide.emplace();
            glide.width = 640;
            glide.height = 480;
            // Image 0 is current and plain white, while the quadrants are in image 1. The expected
            // colours come from image 1, so the picture shown must be the image that is not
            // current.
            glide.current = 0;
            glide.images[0].assign(640 * 480, 0x00FFFFFF);
            glide.images[1].resize(640 * 480);
            for (uint32_t i = 0; i < 640 * 480; ++i)
                glide.images[1][i] =
                    quadrant<uint32_t>(i, 0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0);
            // The renderer back end gets a 640 x 480 streaming texture for the Glide image here.
            // It is made on host.video, which is why use() must come before this fill.
            if (!host.video->gl)
                create_streaming_texture(*host.video, 640, 480);
            // The bytes of each 32-bit pixel from high to low are unused, red, green and blue:
            // 0x00102030 gives 16, 32, 48. No RGB565 step lies between, so the values are expected
            // as they are.
            return {{16, 32, 48}, {64, 80, 96}, {112, 128, 144}, {160, 176, 192}};
        }
        }
        return {};
    }

    // With the renderer this is the picture saved at the last present; with OpenGL the window is
    // read now. A missing picture fails the test but still yields an empty Shot, so the caller can
    // go on.
    Shot picture() {
        if (!host.video->gl) {
            EXPECT_TRUE(presented);
            return presented.value_or(Shot{});
        }
        auto pixels = read_window_pixels(*host.video);
        EXPECT_TRUE(pixels);
        return pixels ? shot_of(*pixels) : Shot{};
    }

    // The quadrants at the picture's corners and the black bars beside it.
    void expect_letterboxed(const Shot& shot, const Corners& corners, const char* name) {
        // A 1000 x 480 window puts the picture at x = 180, y = 0, and a 640 x 1000 one at x = 0, y
        // = 260.
        GlRect view = letterbox_rect(shot.width, shot.height, 640, 480);
        ASSERT_EQ(view.width, 640) << "sizes where the picture is not scaled";
        struct Point {
            int x, y;
            Rgb colour;
        };
        // The four outer points catch a shifted or cropped picture. The last two lie diagonally
        // across the centre, so a shift by a single pixel there would give a neighbour's colour.
        for (auto point :
             {Point{0, 0, corners.top_left}, Point{639, 0, corners.top_right},
              Point{0, 479, corners.bottom_left}, Point{639, 479, corners.bottom_right},
              Point{319, 239, corners.top_left}, Point{320, 240, corners.bottom_right}})
            EXPECT_TRUE(near(shot.at(view.x + point.x, view.y + point.y), point.colour))
                << name << " at picture (" << point.x << ", " << point.y
                << "): " << shot.at(view.x + point.x, view.y + point.y) << " for " << point.colour;
        // Looks at the pixel directly beside the picture, where a picture one pixel too wide would
        // show. A window without side bars has no such pixel.
        if (view.x > 0) {
            EXPECT_EQ(shot.at(view.x - 1, 240), (Rgb{0, 0, 0})) << name;
        }
        if (view.y > 0) {
            EXPECT_EQ(shot.at(320, view.y - 1), (Rgb{0, 0, 0})) << name;
        }
    }
};

// The name appears only in failure messages, to tell which source of the loop went wrong.
struct SourceCase {
    const char* name;
    Source source;
};
constexpr SourceCase source_cases[] = {{"16-bit primary", Source::Primary16},
                                       {"8-bit primary with a palette", Source::Palette8},
                                       {"8-bit primary without a palette", Source::Grey8},
                                       {"DrawDib frame", Source::DrawDib},
                                       {"Glide image", Source::Glide}};

TEST_F(Presentation, EverySourceShowsLetterboxedWithTheRenderer) {
    struct Size {
        int width, height;
    };
    // One size leaves bars at the sides, the other at top and bottom. Neither scales the picture,
    // so single pixels can be compared.
    for (auto size : {Size{1000, 480}, Size{640, 1000}}) {
        for (auto test_case : source_cases) {
            // A fresh state for each source; otherwise a DrawDib frame or Glide image from an
            // earlier round could still be the one shown, and presents would not be 1.
            SetUp();
            use(renderer_video(size.width, size.height), size.width, size.height);
            Corners corners = fill(test_case.source);
            present_frame(context);
            EXPECT_EQ(presents, 1) << test_case.name;
            expect_letterboxed(picture(), corners, test_case.name);
        }
    }
}

TEST_F(Presentation, EverySourceShowsLetterboxedWithOpenGl) {
    struct Size {
        int width, height;
    };
    for (auto size : {Size{1000, 480}, Size{640, 1000}}) {
        for (auto test_case : source_cases) {
            SetUp();
            use(gl_video(size.width, size.height), size.width, size.height);
            Corners corners = fill(test_case.source);
            present_frame(context);
            EXPECT_EQ(swaps, 1) << test_case.name;
            expect_letterboxed(picture(), corners, test_case.name);
        }
    }
}

TEST_F(Presentation, OpeningGlideRedrawsThoughItsCounterEqualsTheFrameCounter) {
    for (bool with_gl : {false, true}) {
        SetUp();
        use(with_gl ? gl_video(1000, 480) : renderer_video(1000, 480), 1000, 480);
        Corners ordinary = fill(Source::Primary16);
        present_frame(context);
        present_frame(context);
        // The second call finds the same source and the same frame counter, and so draws nothing.
        EXPECT_EQ(presents + swaps, 1);
        EXPECT_TRUE(near(picture().at(180, 0), ordinary.top_left));

        Corners glide = fill(Source::Glide);
        // Makes the two counters equal, so comparing counters alone would find no new frame. The
        // redraw has to come from the change of source.
        host.glide->picture_count = host.ddraw.frame_counter;
        present_frame(context);
        EXPECT_EQ(presents + swaps, 2) << with_gl;
        EXPECT_TRUE(near(picture().at(180, 0), glide.top_left)) << with_gl;
        EXPECT_EQ(host.video->last_source, FrameSource::Glide);
    }
}

TEST_F(Presentation, ScaledPictureKeepsSolidEdgesAndBlendsLinearly) {
    use(gl_video(1280, 960), 1280, 960);
    // Left half black and right half white; the top row red, the bottom row blue.
    add_primary(primary_object, primary_pixels, 640, 480, 2);
    // The red and blue rows are one texel high, so a texture that repeated at its edges would mix
    // blue into the window's top row and red into its bottom row.
    fill16(primary_pixels, 640 * 480, [](uint32_t i) -> uint16_t {
        uint32_t x = i % 640, y = i / 640;
        if (y == 0)
            return 0xF800;
        if (y == 479)
            return 0x001F;
        return x < 320 ? 0x0000 : 0xFFFF;
    });
    present_frame(context);
    Shot shot = picture();
    // Nothing wraps in from the opposite row or column.
    EXPECT_EQ(shot.at(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(shot.at(1279, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(shot.at(640, 959), (Rgb{0, 0, 255}));
    EXPECT_EQ(shot.at(0, 480), (Rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(1279, 480), (Rgb{255, 255, 255}));
    // At twice the size each window pixel is a quarter of the way between two texels.
    struct Column {
        int x, grey;
    };
    // Window pixel 639 has its centre at 639.5 / 2 = 319.75, a quarter of the way from the centre
    // of texel 319 (black) to that of texel 320 (white): 0.25 * 255 is about 64. Pixel 640 is
    // three quarters of the way, about 191. Pixels 638 and 641 lie between texels of equal colour.
    for (auto column : {Column{637, 0}, Column{638, 0}, Column{639, 64}, Column{640, 191},
                        Column{641, 255}, Column{642, 255}})
        EXPECT_TRUE(near(shot.at(column.x, 480), {column.grey, column.grey, column.grey}, 2))
            << column.x << ": " << shot.at(column.x, 480);
}

TEST_F(Presentation, UniformFrameShowsNoSeam) {
    // The window has the picture's 4:3 shape, so there are no bars, but the scale is 1.5625. Texel
    // and window pixel edges therefore rarely meet, which is where a seam would show.
    use(gl_video(1000, 750), 1000, 750);
    add_primary(primary_object, primary_pixels, 640, 480, 2);
    fill16(primary_pixels, 640 * 480, [](uint32_t) { return rgb565(80, 160, 240); });
    present_frame(context);
    Shot shot = picture();
    Rgb expected = shot.at(0, 0);
    EXPECT_TRUE(near(expected, expand565(rgb565(80, 160, 240))));
    int differing = 0;
    // Compares exactly with the first pixel instead of within a tolerance, so even a difference of
    // one step anywhere counts.
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            differing += shot.at(x, y) != expected;
    EXPECT_EQ(differing, 0);
}

TEST_F(Presentation, PrimaryOfAnotherSizeIsFittedWithoutReadingPastIt) {
    // A 16-bit primary of 100 x 50 at the very top of guest memory: one byte further would wrap.
    uint32_t pixels = static_cast<uint32_t>((1ull << 32) - 100 * 50 * 2);
    add_primary(primary_object, pixels, 100, 50, 2);
    fill16(pixels, 100 * 50, [](uint32_t) { return uint16_t{0xF800}; });
    auto frame = current_frame_rgb565(context);
    ASSERT_TRUE(frame);
    // The frame is 640 pixels of two bytes wide whatever the size of the primary.
    EXPECT_EQ(frame->pitch, 1280u);
    // Captures frame by reference, so after frame is assigned again below the same lambda reads
    // the new one.
    auto pixel = [&](int x, int y) {
        uint16_t value = 0;
        std::memcpy(&value, frame->rows + y * frame->pitch + x * 2, 2);
        return value;
    };
    EXPECT_EQ(pixel(0, 0), 0xF800);
    EXPECT_EQ(pixel(99, 49), 0xF800);
    // The small picture stays unscaled in the top left corner, and what lies outside it is black.
    EXPECT_EQ(pixel(100, 0), 0);
    EXPECT_EQ(pixel(0, 50), 0);
    EXPECT_EQ(pixel(639, 479), 0);

    // A wider 8-bit one keeps its first 640 columns.
    add_primary(primary_object, primary_pixels, 800, 600, 1);
    fill8(primary_pixels, 800 * 600,
          [](uint32_t i) { return static_cast<uint8_t>(i % 800 >= 640); });
    frame = current_frame_rgb565(context);
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixel(639, 479), 0);
}

TEST_F(Presentation, RedrawsOnlyForANewFrameOrWhenIdleLongEnough) {
    use(renderer_video(640, 480), 640, 480);
    fill(Source::Primary16);
    present_frame(context);
    present_frame(context);
    EXPECT_EQ(presents, 1);
    EXPECT_TRUE(host.video->frame_times.empty());

    // The idle redraw needs 50 ms since the last counted frame and 16.667 ms since the last
    // presentation; it pushes the time since that presentation first.
    host.ddraw.last_frame_time = fake_now;
    uint64_t presented_at = host.video->last_present;
    struct Step {
        uint64_t frame_age_ns, present_age_ns;
        int presents;
    };
    // The first two steps each miss one limit by a single nanosecond while meeting the other; the
    // third meets both exactly. The last number is the running total of presents, so 1 means that
    // the step drew nothing.
    for (auto step : {Step{49'999'999, 20 * ms, 1}, Step{50 * ms, 16'666'999, 1},
                      Step{50 * ms, 16'667'000, 2}}) {
        // Works back from the clock set below so that both ages hold at once. For the second step
        // the last frame lies 50 - 16.666999 ms, about 33.333 ms, before the last presentation.
        host.ddraw.last_frame_time = presented_at + step.present_age_ns - step.frame_age_ns;
        host.video->last_present = presented_at;
        fake_now = presented_at + step.present_age_ns;
        present_frame(context);
        EXPECT_EQ(presents, step.presents) << step.frame_age_ns << " " << step.present_age_ns;
    }
    // Only the step that redrew pushed a time; the two refused ones left the list alone.
    ASSERT_EQ(host.video->frame_times.size(), 1u);
    EXPECT_NEAR(host.video->frame_times[0], 16.667f, 1e-4);
    EXPECT_EQ(host.video->last_present, fake_now);

    // A counted frame redraws at once, without a push.
    ++host.ddraw.frame_counter;
    // The clock has not moved since the last present, so only the new counter value can cause this
    // redraw.
    present_frame(context);
    EXPECT_EQ(presents, 3);
    EXPECT_EQ(host.video->frame_times.size(), 1u);
}

TEST_F(Presentation, WithoutAPictureNothingIsShownAndLastPresentStays) {
    for (bool with_gl : {false, true}) {
        SetUp();
        use(with_gl ? gl_video(640, 480) : renderer_video(640, 480), 640, 480);
        // A value of its own, so that a present_frame that wrote the current time would be
        // noticed.
        uint64_t opened_at = host.video->last_present = 5 * ms;
        present_frame(context);
        EXPECT_EQ(presents + swaps, 0);
        // The source is still recorded as Ordinary although there was nothing to show.
        EXPECT_EQ(host.video->last_source, FrameSource::Ordinary);
        EXPECT_EQ(host.video->last_present, opened_at);
    }
}

TEST_F(Presentation, PresentingTimeIsAveragedAndSummed) {
    use(renderer_video(640, 480), 640, 480);
    fill(Source::Primary16);
    host.video->present_ms_average = 10.0f;
    present_frame(context);
    // The fake clock stands still while presenting.
    EXPECT_FLOAT_EQ(host.video->present_ms_average, 9.5f);
    EXPECT_EQ(host.presenting_seconds, 0.0);
}

// An 8-bit primary that shows a video with black bars of this many rows at top and bottom.
class VideoBandTest : public Presentation {
protected:
    // Marks the edges of the picture between the bars. With 60 rows, rows 60 and 61 get index 1,
    // rows 418 and 419 index 2, the rows between them index 3, and the bars index 0.
    void show_bars(uint32_t rows) {
        fill8(primary_pixels, 640 * 480, [&](uint32_t i) {
            uint32_t y = i / 640;
            if (y < rows || y >= 480 - rows)
                return uint8_t{0};
            if (y <= rows + 1)
                return uint8_t{1};
            return static_cast<uint8_t>(y >= 478 - rows ? 2 : 3);
        });
        // Counts a new frame, without which present_frame could skip the redraw and leave the band
        // as it was.
        ++host.ddraw.frame_counter;
        present_frame(context);
    }

    // Uses one fixed handle, so a second call replaces the open file and does not add another.
    void open_file(const char* name) { host.handles[0x200].path = name; }

    // Exists only in the OpenGL back end, so use() must have been given a gl_video.
    const std::optional<VideoBand>& band() const { return host.video->gl->video_band; }
};

TEST_F(VideoBandTest, WidensAndNeverNarrowsWhileTheVideoFileIsOpen) {
    use(gl_video(1280, 960), 1280, 960);
    add_primary(primary_object, primary_pixels, 640, 480, 1);
    auto& palette = host.ddraw.palettes[0x30000100].entries;
    palette[1] = {255, 0, 0};
    palette[2] = {0, 0, 255};
    palette[3] = {0, 255, 0};
    host.ddraw.primary_palette = 0x30000100;

    show_bars(60);
    EXPECT_FALSE(band()) << "no video file is open";
    // The directories and the mixed-case ending show that only the extension counts and that its
    // case does not matter.
    open_file("/games/velmar/MOVIES/INTRO.Jv");
    show_bars(60);
    // The band is its first row and its height: 480 - 2 * 60 = 360.
    EXPECT_EQ(band(), (VideoBand{60, 360}));
    // The band's first and last rows fill the window's height at twice the size.
    Shot shot = picture();
    // Rows 60 to 419 at twice the size cover window rows 120 to 839. Rows 121 and 838 lie just
    // inside the band, 119 and 840 just outside.
    EXPECT_EQ(shot.at(640, 121), (Rgb{255, 0, 0}));
    EXPECT_EQ(shot.at(640, 838), (Rgb{0, 0, 255}));
    EXPECT_EQ(shot.at(640, 119), (Rgb{0, 0, 0}));
    EXPECT_EQ(shot.at(640, 840), (Rgb{0, 0, 0}));

    show_bars(40);
    EXPECT_EQ(band(), (VideoBand{40, 400}));
    // Wider bars would give (80, 320), but the band keeps the largest picture seen so far, so a
    // dark scene cannot make the zoom jump.
    show_bars(80);
    EXPECT_EQ(band(), (VideoBand{40, 400}));
    // Closing the file ends the band at the next frame, so a later video starts afresh.
    host.handles.clear();
    show_bars(80);
    EXPECT_FALSE(band());
}

TEST_F(VideoBandTest, AnAllBlackUpperHalfKeepsOrStartsAnEmptyBand) {
    use(gl_video(1280, 960), 1280, 960);
    add_primary(primary_object, primary_pixels, 640, 480, 1);
    open_file("intro.jv");
    // Without a palette index 0 is black and index 3 a dark grey.
    show_bars(240);
    EXPECT_EQ(band(), (VideoBand{240, 0}));
    // An empty band doesn't zoom: the lower half shows where the letterbox puts it.
    Shot shot = picture();
    EXPECT_EQ(shot.at(640, 100), (Rgb{0, 0, 0}));
    EXPECT_TRUE(near(shot.at(640, 700), expand565(rgb565(3, 3, 3))));

    // A real picture replaces the empty band, and the black frame after it no longer empties it.
    show_bars(30);
    show_bars(240);
    EXPECT_EQ(band(), (VideoBand{30, 420}));
}

TEST(VideoBand, AnswersOnlyForAnOpenVideoFileAndAnEightBitPrimary) {
    HostState host = new_host_state("/games/velmar");
    CpuContext context;
    context.memory = sys::reserve_guest_memory();
    context.host = &host;
    host.handles[0x200].path = "a/b.JV";
    EXPECT_FALSE(video_band_top(context)) << "no primary";
    host.ddraw.surfaces[primary_object] = {
        .width = 4, .height = 6, .pixels = primary_pixels, .bytes_per_pixel = 1};
    host.ddraw.primary_surface = primary_object;
    // A 4 x 6 picture by rows, 0 black: the narrower of the top bar and the bottom margin.
    struct Case {
        std::array<uint8_t, 6> rows;
        int32_t top;
    };
    // In the first case both margins are 1. In the second the top bar is 2 but the bottom margin
    // 0, so the answer is 0. In the third the whole upper half is black, which is answered with -1
    // and not with an empty optional. In the last the top bar of 2 is narrower than the bottom
    // margin of 3.
    for (auto test_case : {Case{{0, 7, 7, 7, 7, 0}, 1}, Case{{0, 0, 7, 7, 7, 7}, 0},
                           Case{{0, 0, 0, 7, 7, 0}, -1}, Case{{0, 0, 7, 0, 0, 0}, 2}}) {
        for (int y = 0; y < 6; ++y)
            std::memset(context.memory + primary_pixels + 4 * y, test_case.rows[y], 4);
        EXPECT_EQ(video_band_top(context), test_case.top);
    }
    // While a DrawDib frame exists the primary is not what is shown, so there is no answer even
    // though the file is still open.
    host.ddraw.dib_frame.emplace(640 * 480);
    EXPECT_FALSE(video_band_top(context));
    host.ddraw.dib_frame.reset();
    // The extension has to end the name; merely starting with the right letters is not enough.
    host.handles[0x200].path = "a/b.jvx";
    EXPECT_FALSE(video_band_top(context));
}

// ---- The mouse in the OpenGL back end

int mouse_window_width = 0, mouse_window_height = 0;
bool fake_window_size(SDL_Window*, int* width, int* height) {
    *width = mouse_window_width;
    *height = mouse_window_height;
    return true;
}

// Hands out one event, then records it as input handling left it in the record.
std::optional<SDL_Event> pending_event;
std::optional<SDL_Event> handled_event;
// The first poll delivers the event; the second gets the same record back after it was handled,
// keeps a copy and ends the polling loop by returning false.
bool one_event(SDL_Event* event) {
    if (pending_event) {
        *event = *pending_event;
        pending_event.reset();
        return true;
    }
    handled_event = *event;
    return false;
}

TEST_F(Presentation, OpenGlMouseIsMappedIntoThePictureEvenInADegenerateWindow) {
    auto video = std::make_unique<VideoState>();
    // Only the size query is filled in. No source is set up either, so present_frame handles the
    // input and has no picture to draw.
    video->gl.emplace().get_window_size = fake_window_size;
    video->sdl.SDL_PollEvent = one_event;
    // The first motion turns relative mouse mode on.
    video->sdl.SDL_SetWindowRelativeMouseMode = [](SDL_Window*, bool) { return true; };
    host.video = std::move(video);
    struct Case {
        int width, height;
        uint32_t type;
        float x, y, xrel, yrel;
        float picture_x, picture_y, picture_xrel, picture_yrel;
    };
    // Positions lose the bar and are divided by the scale, movements only the scale. At 1000 x
    // 480, x = 500 becomes 500 - 180 = 320. At 1280 x 960 a movement of (2, -4) becomes (1, -2).
    // At 1 x 1 the picture is one pixel, so 0.5 becomes 0.5 * 640 = 320.
    for (auto test_case : {
             Case{1000, 480, SDL_EVENT_MOUSE_BUTTON_DOWN, 500, 240, 0, 0, 320, 240, 0, 0},
             Case{1280, 960, SDL_EVENT_MOUSE_MOTION, 640, 480, 2, -4, 320, 240, 1, -2},
             Case{640, 1000, SDL_EVENT_MOUSE_BUTTON_UP, 0, 260, 0, 0, 0, 0, 0, 0},
             // One pixel wide: the picture is one pixel each way, never zero.
             Case{1, 960, SDL_EVENT_MOUSE_BUTTON_DOWN, 0, 479, 0, 0, 0, 0, 0, 0},
             Case{1, 1, SDL_EVENT_MOUSE_MOTION, 0.5f, 0.5f, 1, 1, 320, 240, 640, 480},
             // Other events keep their bytes.
             Case{1, 1, SDL_EVENT_MOUSE_WHEEL, 7, 9, 0, 0, 7, 9, 0, 0},
         }) {
        mouse_window_width = test_case.width;
        mouse_window_height = test_case.height;
        SDL_Event event{};
        event.type = test_case.type;
        // SDL_Event is a union, and button events keep x and y at the same offsets as motion
        // events, so writing the motion fields serves both.
        event.motion.x = test_case.x;
        event.motion.y = test_case.y;
        event.motion.xrel = test_case.xrel;
        event.motion.yrel = test_case.yrel;
        pending_event = event;
        handled_event.reset();
        present_frame(context);
        ASSERT_TRUE(handled_event);
        // Byte offsets 28, 32, 36 and 40 are x, y, xrel and yrel of SDL's motion event.
        for (auto [got, expected] :
             {std::pair{event_f32(*handled_event, 28), test_case.picture_x},
              std::pair{event_f32(*handled_event, 32), test_case.picture_y},
              std::pair{event_f32(*handled_event, 36), test_case.picture_xrel},
              std::pair{event_f32(*handled_event, 40), test_case.picture_yrel}}) {
            // A picture size rounded down to zero would divide by zero and give an infinity or NaN
            // here.
            EXPECT_TRUE(std::isfinite(got));
            EXPECT_FLOAT_EQ(got, expected) << test_case.width << " x " << test_case.height;
        }
        ASSERT_TRUE(host.video) << "the state is back after input handling";
    }
}

// ---- The stats overlay on a software renderer

std::vector<std::string> debug_texts;
// Notes position and text and still draws, so the pixels read from the surface later are those of
// a real overlay.
bool recording_debug_text(SDL_Renderer* renderer, float x, float y, const char* text) {
    debug_texts.push_back(fmt::format("{} {} {}", x, y, text));
    return VIDEO_TEST_SDL(SDL_RenderDebugText)(renderer, x, y, text);
}

TEST(StatsOverlay, DrawsOneColouredBarPerFrameTime) {
    gl_test::standin_sdl3();
    SDL_Surface* surface = VIDEO_TEST_SDL(SDL_CreateSurface)(640, 480, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(surface, nullptr);
    VideoState video;
    video.renderer = VIDEO_TEST_SDL(SDL_CreateSoftwareRenderer)(surface);
    ASSERT_NE(video.renderer, nullptr);
    // Has to come before the next line, which replaces one entry of the table it fills.
    fill_sdl_table(video);
    video.sdl.SDL_RenderDebugText = recording_debug_text;

    debug_texts.clear();
    draw_stats_overlay(video);
    // With no frame times yet the overlay shows 10000 FPS and does not divide by zero.
    EXPECT_EQ(debug_texts,
              (std::vector<std::string>{"4 4 10000 FPS 0.0 ms max 0", "4 15 display 0.0 ms"}));

    for (float ms : {20.0f, 40.0f, 70.0f})
        push_frame_time(video, ms);
    video.present_ms_average = 2.25f;
    debug_texts.clear();
    draw_stats_overlay(video);
    // SDL queues drawing commands; without the flush the surface might not hold the bars yet when
    // its pixels are read.
    VIDEO_TEST_SDL(SDL_FlushRenderer)(video.renderer);
    // The mean of 20, 40 and 70 is 43.3 ms, and 1000 / 43.3 is about 23. The average of 2.25 is
    // exactly halfway and prints as 2.2, since formatting rounds such ties to the even digit.
    EXPECT_EQ(debug_texts,
              (std::vector<std::string>{"4 4 23 FPS 43.3 ms max 70", "4 15 display 2.2 ms"}));

    auto at = [&](int x, int y) {
        const uint8_t* p = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return Rgb{p[0], p[1], p[2]};
    };
    struct Bar {
        int x;
        Rgb colour;
        int height;
    };
    // Each time takes one column from x = 4 on, one pixel per millisecond, and the height stops at
    // 50, so 70 ms is drawn 50 high. The colour changes with the time, from green through yellow
    // to red.
    for (auto bar :
         {Bar{4, {60, 220, 60}, 20}, Bar{5, {240, 200, 60}, 40}, Bar{6, {240, 50, 60}, 50}}) {
        int coloured = 0;
        for (int y = 0; y < 100; ++y)
            coloured += at(bar.x, y) == bar.colour;
        EXPECT_NEAR(coloured, bar.height, 1) << bar.x;
        // Row 77 is the foot of each bar. A bar of 20 covers about rows 58 to 77, so row 56,
        // checked next, is already above it.
        EXPECT_EQ(at(bar.x, 77), bar.colour);
        EXPECT_NE(at(bar.x, 78 - bar.height - 2), bar.colour);
    }
    // The panel darkens what lies under it; beside it nothing is drawn.
    EXPECT_EQ(at(100, 70), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(200, 70), (Rgb{0, 0, 0}));
}

TEST_F(Presentation, StatsOverlayIsBlendedOverTheOpenGlPicture) {
    use(gl_video(1280, 960), 1280, 960);
    add_primary(primary_object, primary_pixels, 640, 480, 2);
    fill16(primary_pixels, 640 * 480, [](uint32_t) { return uint16_t{0xFFFF}; });
    host.video->stats_visible = true;
    present_frame(context);
    EXPECT_TRUE(host.video->overlay_in_last_frame);
    // The panel (2, 2, 176, 78) at alpha 225 darkens white to 30; the picture beside it stays.
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass captures again. Blending the panel onto an already darkened picture
        // would give about 30 * 30 / 255, near 4, instead of 30.
        Shot shot = picture();
        // The panel grows with the picture: window pixel (300, 150) is (150, 75) at twice the size
        // and lies inside it, while (400, 150) is (200, 75) and lies beyond its right edge at 178.
        EXPECT_TRUE(near(shot.at(300, 150), {30, 30, 30}, 3)) << shot.at(300, 150);
        EXPECT_EQ(shot.at(400, 150), (Rgb{255, 255, 255}));
        EXPECT_EQ(shot.at(1000, 800), (Rgb{255, 255, 255}));
    }

    // Switched off, the next frame has no overlay and a capture redraws it without one.
    host.video->stats_visible = false;
    ++host.ddraw.frame_counter;
    present_frame(context);
    EXPECT_FALSE(host.video->overlay_in_last_frame);
    EXPECT_EQ(picture().at(300, 150), (Rgb{255, 255, 255}));
}

// ---- The window as open_video makes it on Mesa's llvmpipe

TEST_F(Presentation, OpenVideoOnLlvmpipeDrawsWithTheRendererUnlessGpuIsAsked) {
    gl_test::standin_sdl3();
    std::vector<uint8_t> icon(16384, 200);
    struct Case {
        const char* glide;
        bool gl;
        const char* line;
    };
    for (auto test_case : {Case{nullptr, false, "OpenGL here is software (llvmpipe"},
                           Case{"gpu", true, "OpenGL "}}) {
        SetUp();
        // The variable is cleared when the case has no value, so a setting inherited from the
        // shell cannot choose the back end.
        if (test_case.glide)
            setenv("RECOMP_GLIDE", test_case.glide, 1);
        else
            unsetenv("RECOMP_GLIDE");
        testing::internal::CaptureStdout();
        auto video = open_video("Velmar", icon);
        std::string out = testing::internal::GetCapturedStdout();
        // Cleared before the assertions, because a failing ASSERT leaves the test at once and the
        // setting would reach later tests.
        unsetenv("RECOMP_GLIDE");
        ASSERT_TRUE(video);
        // This tells the cases apart; the second case's expected line start would also fit the
        // first case's output.
        EXPECT_EQ(video->gl.has_value(), test_case.gl);
        EXPECT_TRUE(out.starts_with(test_case.line)) << out;
        EXPECT_NE(out.find("llvmpipe"), std::string::npos) << out;
        EXPECT_TRUE(out.ends_with("\n"));
        EXPECT_EQ(video->last_source, FrameSource::NothingYet);
        EXPECT_EQ(video->frame_times.size(), 0u);
        // The streaming texture is made at opening only for the renderer back end.
        EXPECT_EQ(video->texture != nullptr, !test_case.gl);
        // Puts the last presentation on the fake clock that the tests steer, so no time has passed
        // since then.
        video->last_present = fake_now;
        // The hooks go in after opening, and the size given here must be the one open_video chose,
        // since read_renderer relies on it.
        use(std::move(video), 1280, 960);
        Corners corners = fill(Source::Primary16);
        present_frame(context);
        EXPECT_EQ(presents + swaps, 1);
        Shot shot = picture();
        ASSERT_EQ(shot.width, 1280);
        EXPECT_TRUE(near(shot.at(10, 10), corners.top_left)) << shot.at(10, 10);
        EXPECT_TRUE(near(shot.at(1270, 950), corners.bottom_right)) << shot.at(1270, 950);
    }
}

} // namespace
} // namespace video_test
