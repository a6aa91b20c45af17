// The in-window interface drawn by the SDL3 stand-in's software renderer on a surface (no window)
// at 640 x 480 and on the 1920 x 1440 overlay at scale 3, probed at layout coordinates; and with
// OpenGL on the offscreen driver, the saved pictures checked by pngcheck and read back.

#include "host/video/controls.h"
#include "host/video/dialog.h"
#include "host/video/font.h"
#include "host/video/menu.h"
#include "host/video/question.h"
#include "runtime/host/video/dialog_views.h"
#include "runtime/host/video/video_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace video_test {
namespace {

// The software renderer's pixels must equal these exactly, while the pictures read back from
// OpenGL may differ by 2 in a channel.
constexpr Rgb face{192, 192, 192}, light{255, 255, 255}, shadow{128, 128, 128}, dark{0, 0, 0},
    selection{0, 0, 128};

using interface_views::every_kind;

DialogRow row(DialogRowKind kind, std::string label, bool enabled = true) {
    return interface_views::dialog_row(kind, std::move(label), enabled);
}

// The software renderer of a surface, in 640 x 480 coordinates at the given scale.
struct SurfaceCanvas {
    std::unique_ptr<VideoState> video;
    SDL_Surface* surface = nullptr;
    int scale = 1;

    // The surface has scale times the pixels each way and the renderer the same scale, so the
    // drawing code keeps to 640 x 480 coordinates. RGBA32 puts the bytes in memory as red, green,
    // blue, alpha on every platform, and at() reads them in that order.
    explicit SurfaceCanvas(int scale_factor) : scale(scale_factor) {
        gl_test::standin_sdl3();
        EXPECT_TRUE(VIDEO_TEST_SDL(SDL_Init)(SDL_INIT_VIDEO));
        surface =
            VIDEO_TEST_SDL(SDL_CreateSurface)(640 * scale, 480 * scale, SDL_PIXELFORMAT_RGBA32);
        video = std::make_unique<VideoState>();
        video->renderer = VIDEO_TEST_SDL(SDL_CreateSoftwareRenderer)(surface);
        EXPECT_NE(video->renderer, nullptr);
        VIDEO_TEST_SDL(SDL_SetRenderScale)(video->renderer, float(scale), float(scale));
        video->vsync = true;
        fill_sdl_table(*video);
    }
    // The renderer draws into the surface, so it has to be destroyed first.
    ~SurfaceCanvas() {
        VIDEO_TEST_SDL(SDL_DestroyRenderer)(video->renderer);
        VIDEO_TEST_SDL(SDL_DestroySurface)(surface);
    }

    // The colour at a point of the 640 x 480 screen: the output pixel where it lands. Text
    // widths are thirds, so at scale 3 every coordinate lands on a whole pixel.
    Rgb at(float x, float y) const {
        // SDL batches its drawing commands; without the flush the surface could still hold the
        // pixels from before the last draws.
        VIDEO_TEST_SDL(SDL_FlushRenderer)(video->renderer);
        // The 0.01 makes up for thirds that fall just short in floating point: 10.333333 * 3 may
        // come out as 30.999999, which floor alone would put on pixel 30 instead of 31.
        int px = static_cast<int>(std::floor(x * float(scale) + 0.01f));
        int py = static_cast<int>(std::floor(y * float(scale) + 0.01f));
        // The pitch is the length of a row in bytes, which may include padding; a pixel takes 4
        // bytes.
        const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) +
                           static_cast<std::size_t>(py) * surface->pitch + px * 4;
        return {p[0], p[1], p[2]};
    }

    // How many points of the area are darker than half grey (text ink).
    int dark_points(SDL_FRect area) const {
        int count = 0;
        // The steps are whole layout units at both scales, so at scale 3 one output pixel in nine
        // is sampled and the count stays comparable.
        for (float y = area.y; y < area.y + area.h; y += 1.0f)
            for (float x = area.x; x < area.x + area.w; x += 1.0f) {
                Rgb c = at(x, y);
                // The limit is a channel sum of 300. The face sums to 576 and doesn't count, but
                // the selection colour sums to 128 and would, so the area has to lie off a
                // highlighted row or caption.
                count += c.r + c.g + c.b < 3 * 100;
            }
        return count;
    }
};

struct Probe {
    const char* what;
    float x, y;
    Rgb colour;
};

void expect_probes(const SurfaceCanvas& canvas, std::initializer_list<Probe> probes,
                   const char* name) {
    // EXPECT and not ASSERT, so one run reports each probe that is off, with its name, scale and
    // point.
    for (const Probe& probe : probes)
        EXPECT_EQ(canvas.at(probe.x, probe.y), probe.colour)
            << name << " at scale " << canvas.scale << ": " << probe.what << " (" << probe.x << ", "
            << probe.y << ")";
}

TEST(InterfacePixels, EveryRowKindDrawsAtItsLayoutPlace) {
    for (int scale : {1, 3}) {
        SurfaceCanvas canvas(scale);
        DialogView view = every_kind();
        DialogLayout l = layout_dialog(view);
        ASSERT_EQ(l.row_height, 18.0f);
        // Row positions come from the layout itself, so the probes follow the rows, and only the
        // offsets inside a row are fixed here.
        auto row_y = [&](uint64_t i) { return dialog_row_rect(l, i).y; };
        float box_y = row_y(2) + 3.0f;
        auto options = choice_positions(l, view.rows[3].options);
        float choice_box = row_y(3) + 3.0f;
        float track = slider_track_left(l);
        float x = l.x;

        // The last argument is the row with the focus, here the button in row 1.
        draw_controls(*canvas.video, view, l, 1);
        float button_y = row_y(1) + 1.0f;
        // The frame's edges are single lines, so neighbouring points tell them apart: shadow at
        // l.w - 2 and dark at l.w - 1. The same holds for the slider groove, shadow at 7 and dark
        // at 8 below the row's top.
        expect_probes(canvas,
                      {{"caption bar", l.x + l.w - 10, l.y + 12, selection},
                       {"frame light edge", l.x + 1, l.y + l.h / 2, light},
                       {"frame shadow edge", l.x + l.w - 2, l.y + l.h / 2, shadow},
                       {"frame dark edge", l.x + l.w - 1, l.y + l.h / 2, dark},
                       {"frame bottom", l.x + l.w / 2, l.y + l.h - 1, dark},
                       {"frame face", l.x + l.w - 20, l.y + l.h - 5, face},
                       {"focus outline", x + 6, button_y + 8, dark},
                       {"focus underline", x + 14, button_y + 16 - 4, selection},
                       {"button light edge", x + 7, button_y + 3, light},
                       {"check box fill", x + 12, box_y + 10, light},
                       {"check box shadow", x + 8, box_y + 6, shadow},
                       {"check mark", x + 15, box_y + 5, dark},
                       {"chosen option", options[0].first + 3, choice_box + 5, dark},
                       {"other option", options[1].first + 3, choice_box + 5, light},
                       {"slider groove", track + 20, row_y(4) + 7, shadow},
                       {"slider groove inside", track + 20, row_y(4) + 8, dark},
                       {"thumb light", track + 77, row_y(4) + 5, light},
                       {"thumb face", track + 80, row_y(4) + 5, face},
                       {"thumb dark", track + 84, row_y(4) + 5, dark},
                       {"list line", x + l.w - 20, row_y(5) + 8, light},
                       {"selected line", x + l.w - 20, row_y(6) + 8, selection}},
                      "focus on the button");
        // The text row's label is drawn with the font.
        EXPECT_GT(canvas.dark_points({x + 12, row_y(0), text_width("Settings"), 14}), 10);

        // The focus moved to the list line: the button loses its outline, the line gets one.
        draw_controls(*canvas.video, view, l, 5);
        expect_probes(canvas,
                      {{"button without focus", x + 6, button_y + 8, face},
                       {"list line outline", x + 7, row_y(5) + 8, dark}},
                      "focus on the list line");
        // A focused choice row's label sits on the selection colour.
        draw_controls(*canvas.video, view, l, 3);
        expect_probes(canvas, {{"focused label", x + 11, row_y(3) + 2, selection}},
                      "focus on the choice");
    }
}

TEST(InterfacePixels, SmallRowsDrawNoMarkerFill) {
    // At 50 rows a row is 10 high and the marker's fill would be -4 wide.
    SurfaceCanvas canvas(1);
    DialogView view = every_kind(42);
    DialogLayout l = layout_dialog(view);
    ASSERT_EQ(l.row_height, 10.0f);
    // Row 3 is the choice row, whose options have the markers probed below.
    auto options = choice_positions(l, view.rows[3].options);
    float box_y = dialog_row_rect(l, 3).y + 2.0f;
    draw_controls(*canvas.video, view, l, 1);
    // The point inside must keep the box's own light colour, and the one to its left must stay
    // face, so a mark that spills over the box on that side is caught.
    expect_probes(canvas,
                  {{"marker box corner", options[0].first, box_y + 2, shadow},
                   {"marker box inside", options[0].first + 1, box_y + 3, light},
                   {"left of the box", options[0].first - 1, box_y + 3, face}},
                  "50 rows");
}

TEST(InterfacePixels, MenuBarAndQuestionBox) {
    for (int scale : {1, 3}) {
        SurfaceCanvas canvas(scale);
        MenuItem open;
        open.text = "Open";
        open.id = 10;
        MenuItem file;
        file.text = "File";
        file.submenu = {open};
        MenuItem quit;
        quit.text = "Quit";
        quit.id = -1;
        std::vector<MenuItem> items{file, quit};
        // The path opens the first title and highlights the first item in its panel.
        MenuPath path{0, 0};
        MenuLayout layout = layout_menu(items, path);
        draw_menu(*canvas.video, items, path);
        const SDL_FRect& panel = layout.panels[0].rect;
        const SDL_FRect& row = layout.panels[0].items[0].rect;
        // The bar is probed at x 600, far to the right of the two short titles. The point at (320,
        // 300) lies under the panel and must be black, so the menu leaves the rest of the screen
        // alone.
        expect_probes(canvas,
                      {{"bar", 600, 5, face},
                       {"bar line", 600, 17, shadow},
                       {"open title", layout.titles[0].rect.x + 1, 2, selection},
                       {"other title", layout.titles[1].rect.x + 1, 2, face},
                       {"panel dark edge", panel.x + panel.w - 1, panel.y + 5, dark},
                       {"highlighted item", row.x + row.w - 4, row.y + 2, selection},
                       {"below the menu", 320, 300, dark}},
                      "menu");

        QuestionLayout question = wrap_text("Leave the game?");
        // The box is drawn over the menu on the same canvas. The final 1 selects the second
        // button, so "No" gets the outline and "Yes" shows plain face at the same place.
        draw_message_panel(*canvas.video, question, "Leave", "Yes", "No", 1);
        const SDL_FRect& no = question.buttons[1];
        const SDL_FRect& yes = question.buttons[0];
        expect_probes(canvas,
                      {{"caption bar", question.panel.x + question.panel.w - 10,
                        question.panel.y + 12, selection},
                       {"selected button outline", no.x, no.y + 16, dark},
                       {"other button", yes.x, yes.y + 16, face},
                       {"button face", yes.x + 10, yes.y + 4, face}},
                      "question");
        EXPECT_GT(canvas.dark_points({110, question.lines[0].y, 80, 14}), 10);
    }
}

TEST(DialogLayoutSizes, RowCountsAndTitles) {
    struct Case {
        const char* name;
        std::size_t rows;
        std::string title;
        float w, h, y, row_height;
    };
    // The height is rows * row height + 46, but no rows at all still gives 64, the height for one
    // row of 18. The box is centred while it fits: (480 - 466) / 2 = 7 for 30 rows. At 50 rows it
    // is 546 high, taller than the screen, and y is held at 4 instead of going to -33. A long
    // title stops at a width of 624, which leaves 8 on each side.
    const Case cases[] = {
        {"no rows", 0, "A", 260, 64, 208, 18},
        {"30 rows", 30, "A", 260, 30 * 14 + 46, 7, 14},
        {"50 rows", 50, "A", 260, 546, 4, 10},
        {"a long title", 0, std::string(200, 'W'), 624, 64, 208, 18},
    };
    for (const Case& c : cases) {
        DialogView view{c.title, {}};
        // The label is a single letter, so the rows never widen the box past 260 and only their
        // number matters.
        for (std::size_t i = 0; i < c.rows; ++i)
            view.rows.push_back(row(DialogRowKind::TextRow, "x", false));
        DialogLayout l = layout_dialog(view);
        EXPECT_EQ(l.w, c.w) << c.name;
        EXPECT_EQ(l.x, std::floor((640 - c.w) / 2)) << c.name;
        EXPECT_EQ(l.h, c.h) << c.name;
        EXPECT_EQ(l.y, c.y) << c.name;
        EXPECT_EQ(l.row_height, c.row_height) << c.name;
        EXPECT_EQ(l.rows, c.rows) << c.name;
    }
    // The widest row sets the width: a slider's label, gap, track and value.
    DialogView slider{"S", {row(DialogRowKind::SliderRow, std::string(30, 'W'))}};
    // A 'W' advances 36 / 3 = 12, so the label is 360 wide. The total is 620, still under the
    // limit of 624, so the sum itself is tested and not the limit.
    EXPECT_EQ(layout_dialog(slider).w, 360 + 16 + 160 + 40 + 20 + 24);
}

// OpenGL on the offscreen driver: the pictures a scripted run saves.
class SavedPictures : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        // The process id keeps test processes that run at the same time out of each other's
        // folders. A folder left by an earlier process with the same id is emptied first.
        folder =
            std::filesystem::temp_directory_path() / ("ui-pictures-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        host.script.out_folder = folder.string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Only pngcheck's exit status is used, since its output is thrown away. A missing file or a
    // missing pngcheck program gives a status other than 0 too, so both fail the test.
    bool passes_pngcheck(const std::filesystem::path& file) {
        std::string command = "pngcheck -q '" + file.string() + "' > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::filesystem::path folder;
};

std::vector<MenuItem> small_menu() {
    MenuItem open;
    open.text = "Open";
    open.id = 10;
    MenuItem file;
    file.text = "File";
    file.submenu = {open};
    return {file};
}

TEST_F(SavedPictures, OpenGlWritesEachPictureAndSaysSo) {
    host.video = gl_video(1280, 960);
    // The later lines dereference the video state, so without an OpenGL window the test must end
    // here.
    ASSERT_TRUE(host.video);
    DialogView view = every_kind();
    // One capture spans the three saves, so the comparison below fixes the order of the lines as
    // well as their text.
    testing::internal::CaptureStdout();
    save_dialog_picture(context, view, "dialog-65");
    save_menu_picture(context, small_menu());
    // The test queues no input for the question. With the watchdog on, ask_question is expected to
    // return by itself with the first answer, "Yes".
    host.script.watchdog_on = true;
    EXPECT_TRUE(ask_question(context, "Leave", "Leave the game?", "Yes", "No"));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "dialog saved as dialog-65.png\nmenu saved as menu.png\n"
                       "question: Leave Yes\nquestion saved as question.png\n");
    for (const char* name : {"dialog-65.png", "menu.png", "question.png"})
        EXPECT_TRUE(passes_pngcheck(folder / name)) << name;
    // The interface pictures must not count as a picture from the game.
    EXPECT_EQ(host.video->last_source, FrameSource::NothingYet);

    // The last picture read back: the question box with its second button outlined, at twice
    // the size in the 1280 x 960 window.
    QuestionLayout question = wrap_text("Leave the game?");
    auto pixels = read_window_pixels(*host.video);
    ASSERT_TRUE(pixels);
    Shot shot = shot_of(*pixels);
    // A layout unit is 2 x 2 pixels here, and the + 1 picks the second pixel each way: 20 becomes
    // 41.
    auto at = [&](float x, float y) { return shot.at(int(x * 2) + 1, int(y * 2) + 1); };
    EXPECT_TRUE(
        near(at(question.panel.x + question.panel.w - 10, question.panel.y + 12), selection, 2));
    EXPECT_TRUE(near(at(question.buttons[0].x + 20, question.buttons[0].y + 4), face, 2));
    EXPECT_TRUE(near(at(20, 20), dark, 2)) << "no game picture yet";
}

TEST_F(SavedPictures, NoPictureWithTheRendererOrWithoutTheFolder) {
    // With the renderer back end both saves must do nothing: no line printed and no file in the
    // folder.
    host.video = renderer_video(1280, 960);
    testing::internal::CaptureStdout();
    save_dialog_picture(context, every_kind(), "dialog-65");
    save_menu_picture(context, small_menu());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    host.video = gl_video(640, 480);
    ASSERT_TRUE(host.video);
    // This folder is never created, so the picture can't be written. The message has to report
    // that, and the line that claims a saved picture must not appear.
    host.script.out_folder = (folder / "missing").string();
    testing::internal::CaptureStdout();
    save_dialog_picture(context, every_kind(), "dialog-65");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("saved as"), std::string::npos) << printed;
    EXPECT_NE(printed.find("couldn't write"), std::string::npos) << printed;
}

} // namespace
} // namespace video_test
