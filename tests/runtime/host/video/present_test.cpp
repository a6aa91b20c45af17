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
std::optional<Shot> presented;
int shown_width = 0, shown_height = 0;

Shot read_renderer(SDL_Renderer* renderer) {
    SDL_Surface* read = VIDEO_TEST_SDL(SDL_RenderReadPixels)(renderer, nullptr);
    EXPECT_NE(read, nullptr);
    SDL_Surface* rgb = VIDEO_TEST_SDL(SDL_ConvertSurface)(read, SDL_PIXELFORMAT_RGB24);
    Shot shot{shown_width, shown_height,
              std::vector<uint8_t>(static_cast<std::size_t>(shown_width) * shown_height * 3, 0)};
    // SDL3 reads only the letterboxed viewport; a whole-window answer starts at 0.
    GlRect view = letterbox_rect(shown_width, shown_height, 640, 480);
    int left = rgb->w == shown_width ? 0 : view.x;
    int top = rgb->h == shown_height ? 0 : view.y;
    for (int y = 0; y < rgb->h; ++y)
        std::memcpy(shot.rgb.data() + (static_cast<std::size_t>(y + top) * shown_width + left) * 3,
                    static_cast<uint8_t*>(rgb->pixels) + static_cast<std::size_t>(y) * rgb->pitch,
                    static_cast<std::size_t>(rgb->w) * 3);
    VIDEO_TEST_SDL(SDL_DestroySurface)(rgb);
    VIDEO_TEST_SDL(SDL_DestroySurface)(read);
    return shot;
}

bool reading_present(SDL_Renderer* renderer) {
    ++presents;
    presented = read_renderer(renderer);
    return VIDEO_TEST_SDL(SDL_RenderPresent)(renderer);
}

int swaps = 0;
bool counting_swap(SDL_Window* window) {
    ++swaps;
    return VIDEO_TEST_SDL(SDL_GL_SwapWindow)(window);
}

enum class Source { Primary16, Palette8, Grey8, DrawDib, Glide };

struct Corners {
    Rgb top_left, top_right, bottom_left, bottom_right;
};

constexpr uint32_t primary_object = 0x30000000;
constexpr uint32_t primary_pixels = 0x30100000;

// A 640 x 480 picture of four quadrants.
template <typename T>
T quadrant(uint32_t i, T top_left, T top_right, T bottom_left, T bottom_right) {
    uint32_t x = i % 640, y = i / 640;
    if (y < 240)
        return x < 320 ? top_left : top_right;
    return x < 320 ? bottom_left : bottom_right;
}

class Presentation : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        presents = 0;
        swaps = 0;
        presented.reset();
    }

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
            fill16(primary_pixels, 640 * 480, [](uint32_t i) {
                return quadrant<uint16_t>(i, 0xF800, 0x07E0, 0x001F, 0xFFFF);
            });
            return {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        case Source::Palette8: {
            add_primary(primary_object, primary_pixels, 640, 480, 1);
            fill8(primary_pixels, 640 * 480,
                  [](uint32_t i) { return quadrant<uint8_t>(i, 1, 2, 3, 4); });
            uint32_t palette = 0x30000100;
            auto& entries = host.ddraw.palettes[palette].entries;
            entries[1] = {200, 100, 50};
            entries[2] = {10, 250, 130};
            entries[3] = {255, 255, 0};
            entries[4] = {0, 0, 0};
            host.ddraw.primary_palette = palette;
            return {expand565(rgb565(200, 100, 50)),
                    expand565(rgb565(10, 250, 130)),
                    {255, 255, 0},
                    {0, 0, 0}};
        }
        case Source::Grey8:
            add_primary(primary_object, primary_pixels, 640, 480, 1);
            fill8(primary_pixels, 640 * 480,
                  [](uint32_t i) { return quadrant<uint8_t>(i, 10, 100, 200, 255); });
            return {expand565(rgb565(10, 10, 10)),
                    expand565(rgb565(100, 100, 100)),
                    expand565(rgb565(200, 200, 200)),
                    {255, 255, 255}};
        case Source::DrawDib: {
            fill(Source::Primary16);
            auto& frame = host.ddraw.dib_frame.emplace(640 * 480);
            for (uint32_t i = 0; i < frame.size(); ++i)
                frame[i] = quadrant<uint16_t>(i, 0xFFE0, 0x07FF, 0xF81F, 0x8410);
            return {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, expand565(0x8410)};
        }
        case Source::Glide: {
            fill(Source::Primary16);
            GlideState& glide = host.glide;
            glide.open = true;
            glide.width = 640;
            glide.height = 480;
            glide.current = 0;
            glide.images[0].assign(640 * 480, 0x00FFFFFF);
            glide.images[1].resize(640 * 480);
            for (uint32_t i = 0; i < 640 * 480; ++i)
                glide.images[1][i] =
                    quadrant<uint32_t>(i, 0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0);
            if (!host.video->gl)
                create_streaming_texture(*host.video, 640, 480);
            return {{16, 32, 48}, {64, 80, 96}, {112, 128, 144}, {160, 176, 192}};
        }
        }
        return {};
    }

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
        GlRect view = letterbox_rect(shot.width, shot.height, 640, 480);
        ASSERT_EQ(view.width, 640) << "sizes where the picture is not scaled";
        struct Point {
            int x, y;
            Rgb colour;
        };
        for (auto point :
             {Point{0, 0, corners.top_left}, Point{639, 0, corners.top_right},
              Point{0, 479, corners.bottom_left}, Point{639, 479, corners.bottom_right},
              Point{319, 239, corners.top_left}, Point{320, 240, corners.bottom_right}})
            EXPECT_TRUE(near(shot.at(view.x + point.x, view.y + point.y), point.colour))
                << name << " at picture (" << point.x << ", " << point.y
                << "): " << shot.at(view.x + point.x, view.y + point.y) << " for " << point.colour;
        if (view.x > 0)
            EXPECT_EQ(shot.at(view.x - 1, 240), (Rgb{0, 0, 0})) << name;
        if (view.y > 0)
            EXPECT_EQ(shot.at(320, view.y - 1), (Rgb{0, 0, 0})) << name;
    }
};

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
    for (auto size : {Size{1000, 480}, Size{640, 1000}}) {
        for (auto test_case : source_cases) {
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
        EXPECT_EQ(presents + swaps, 1);
        EXPECT_TRUE(near(picture().at(180, 0), ordinary.top_left));

        Corners glide = fill(Source::Glide);
        host.glide.picture_count = host.ddraw.frame_counter;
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
    for (auto column : {Column{637, 0}, Column{638, 0}, Column{639, 64}, Column{640, 191},
                        Column{641, 255}, Column{642, 255}})
        EXPECT_TRUE(near(shot.at(column.x, 480), {column.grey, column.grey, column.grey}, 2))
            << column.x << ": " << shot.at(column.x, 480);
}

TEST_F(Presentation, UniformFrameShowsNoSeam) {
    use(gl_video(1000, 750), 1000, 750);
    add_primary(primary_object, primary_pixels, 640, 480, 2);
    fill16(primary_pixels, 640 * 480, [](uint32_t) { return rgb565(80, 160, 240); });
    present_frame(context);
    Shot shot = picture();
    Rgb expected = shot.at(0, 0);
    EXPECT_TRUE(near(expected, expand565(rgb565(80, 160, 240))));
    int differing = 0;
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
    EXPECT_EQ(frame->pitch, 1280u);
    auto pixel = [&](int x, int y) {
        uint16_t value = 0;
        std::memcpy(&value, frame->rows + y * frame->pitch + x * 2, 2);
        return value;
    };
    EXPECT_EQ(pixel(0, 0), 0xF800);
    EXPECT_EQ(pixel(99, 49), 0xF800);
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

} // namespace
} // namespace video_test
