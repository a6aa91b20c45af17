// The launcher's drawings on the recording canvas, against a model written from the drawing
// rules in python (models/launcher_model.py): every rect, text and colour in order.
#include "host/hotkeys/hotkeys.h"
#include "host/launcher/hotkey_screen.h"
#include "host/launcher/launcher_canvas.h"
#include "host/launcher/launcher_draw.h"
#include "host/launcher/launcher_progress.h"
#include "host/launcher/launcher_screens.h"
#include "host/launcher/launcher_theme.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace recomp;

// Draws the launcher's screens on a recording canvas and checks what was drawn as plain text. The
// recorded operations are flattened to one line each, the Python model is run with the same inputs
// as arguments, and the two texts must be equal, order included. The progress and hotkey screens
// take no theme argument, so those tests set the process-wide theme first, and the hotkey test
// stores its bindings too. The closing tests cover row geometry: one records the boxes and
// compares them with the model, the other checks which row a point falls in against fixed answers.
constexpr std::string_view game_theme =
    "style=iron;background=07070c;panel=34343a;selected=4a2622;border=e0301e;text=e8e4dc;"
    "value=ff7a3c;good=9be05a;bad=ff4632;dim=948e86";

// Names other than "iron" and "metal" reach the last return, so a misspelt style isn't reported
// here.
LauncherTheme theme_named(std::string_view style) {
    if (style == "iron")
        return parse_launcher_theme(game_theme);
    if (style == "metal")
        return parse_launcher_theme("style=metal");
    return parse_launcher_theme("");
}

// Three fixed decimals are the precision of the whole comparison: 103.714287 becomes 103.714. The
// model has to print its numbers the same way, trailing zeros included, as the texts are compared
// character by character.
std::string number(float value) {
    return fmt::format("{:.3f}", value);
}

std::string listing(std::vector<CanvasOperation> const& operations) {
    std::string lines;
    for (auto const& op : operations) {
        auto const& [x, y, w, h] = op.rect;
        auto const& c = op.color;
        // A kind without a case here would add no line and go unnoticed on this side, so a new
        // kind needs a case here and a matching line from the model.
        switch (op.kind) {
        case CanvasOperation::Kind::Fill:
        case CanvasOperation::Kind::Outline:
            lines += fmt::format("{} {} {} {} {} {} {} {}\n",
                                 op.kind == CanvasOperation::Kind::Fill ? "fill" : "outline",
                                 number(x), number(y), number(w), number(h), c.r, c.g, c.b);
            break;
        case CanvasOperation::Kind::Text:
            lines += fmt::format("text {} {} {} {} {} {}\n", number(x), number(y), c.r, c.g, c.b,
                                 op.text);
            break;
        case CanvasOperation::Kind::Scale:
            // A scale operation carries its factor in the rectangle's x.
            lines += fmt::format("scale {}\n", number(x));
            break;
        case CanvasOperation::Kind::Present:
            lines += "present\n";
            break;
        }
    }
    return lines;
}

// The command goes through the shell, with each argument in single quotes. Spaces and backslashes,
// as in the titles and the folder paths, arrive unchanged, but an argument must not contain a
// single quote itself, as that would end the quoting.
std::string model(std::vector<std::string> const& arguments) {
    std::string command = fmt::format("/usr/bin/python3 '{}'", MODEL_SCRIPT);
    for (auto const& argument : arguments)
        command += fmt::format(" '{}'", argument);
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer;
    // A read of 0 ends the loop. The buffer has no terminating null, so the count from fread
    // decides how much is appended.
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), got);
    // pclose waits for the script and gives its exit status, so a Python error fails the test with
    // the command that caused it. Reading to the end first keeps the script from blocking on a
    // full pipe.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

std::size_t count_of(std::vector<CanvasOperation> const& operations, CanvasOperation::Kind kind) {
    std::size_t n = 0;
    for (auto const& op : operations)
        n += op.kind == kind;
    return n;
}

TEST(LauncherDrawing, BackgroundsOfEveryStyleFollowTheModel) {
    for (std::string style : {"plain", "metal", "iron"}) {
        SCOPED_TRACE(style);
        RecordingCanvas canvas;
        draw_launcher_background(canvas, theme_named(style));
        EXPECT_EQ(listing(canvas.operations), model({"background", style}));
        // This count doesn't come from the model, so the same change made to both the drawing and
        // the model still shows up.
        if (style == "iron") {
            EXPECT_EQ(canvas.operations.size(), 1221u);
        }
    }
}

TEST(LauncherDrawing, PlatesFollowTheModel) {
    struct Case {
        std::string style;
        LauncherRect rect;
    };
    // The folder box, the title bar, a list row, a row of eight and a plate too small to scratch.
    Case const cases[] = {
        {"iron", {12, 34, 296, 46}},   {"iron", {1, 4, 318, 22}},
        {"iron", {12, 106, 296, 18}},  {"iron", {12, 103.714287f, 296, 15.942857f}},
        {"iron", {40, 40, 4, 4}},      {"metal", {12, 34, 296, 46}},
        {"metal", {12, 106, 296, 18}}, {"metal", {0, 4, 320, 22}},
    };
    for (auto const& test : cases) {
        auto const& [x, y, w, h] = test.rect;
        SCOPED_TRACE(fmt::format("{} {} {} {} {}", test.style, x, y, w, h));
        auto theme = theme_named(test.style);
        RecordingCanvas canvas;
        if (test.style == "iron") {
            draw_iron_plate(canvas, test.rect, theme.panel);
        } else {
            draw_metal_plate(canvas, theme, test.rect, theme.panel);
        }
        // The model gets the rectangle already rounded, 15.943 for 15.942857, so the two sides
        // start from slightly different numbers and have to agree after rounding to three
        // decimals.
        EXPECT_EQ(listing(canvas.operations),
                  model({"plate", test.style, number(x), number(y), number(w), number(h)}));
    }
}

TEST(LauncherDrawing, RowBoxesAndTitleBarsFollowTheModel) {
    for (std::string style : {"plain", "metal", "iron"}) {
        for (bool selected : {false, true}) {
            SCOPED_TRACE(fmt::format("{} selected {}", style, selected));
            RecordingCanvas canvas;
            draw_row_box(canvas, theme_named(style), {12, 86, 296, 18}, selected);
            EXPECT_EQ(listing(canvas.operations),
                      model({"row_box", style, selected ? "1" : "0", "12", "86", "296", "18"}));
        }
        // A short title, one of exactly 40 characters, and one past 40 that starts off the canvas.
        for (auto [title, version] :
             {std::pair{"Velmar", "1.0"}, std::pair{"Velmar Gold Collection", "1.02.34"},
              std::pair{"The Velmar Collection Deluxe", "1.02.345"}}) {
            SCOPED_TRACE(fmt::format("{} {} {}", style, title, version));
            RecordingCanvas canvas;
            draw_title_bar(canvas, theme_named(style), title, version);
            EXPECT_EQ(listing(canvas.operations), model({"title_bar", style, title, version}));
        }
    }
}

// Characters are 8 units wide, so 40 of them fill the 320 units of the canvas and the text starts
// at 0. The title takes the first 22, which puts the second text at 8 * 22 = 176.
TEST(LauncherDrawing, ATitleOfFortyCharactersStartsAtTheLeftEdge) {
    RecordingCanvas canvas;
    draw_title_bar(canvas, theme_named("plain"), "Velmar Gold Collection", "1.02.34");
    // The plain style records just the two texts. ASSERT stops the test here if there are fewer,
    // before the indexing below.
    ASSERT_EQ(canvas.operations.size(), 2u);
    EXPECT_EQ(canvas.operations[0].rect.x, 0);
    EXPECT_EQ(canvas.operations[1].rect.x, 8 * 22);
}

TEST(LauncherDrawing, ProgressScreensFollowTheModelAndDrawOncePerPercent) {
    struct Case {
        uint64_t done, total;
        std::string bar; // the bar's width
    };
    // The full bar is 296 wide and follows the whole percentage. 3 of 1000 is 0.3 percent and
    // counts as 0, where an unrounded bar would be 0.888 wide; 10 of 1000 is 1 percent, or 2.960.
    // A total of 0 gives an empty bar.
    Case const cases[] = {
        {0, 0, "0.000"}, {3, 1000, "0.000"}, {10, 1000, "2.960"}, {1000, 1000, "296.000"}};
    set_launcher_theme(game_theme);
    ProgramDescriptor program{};
    program.title = "Velmar";
    program.version = "1.0";
    for (auto const& test : cases) {
        SCOPED_TRACE(fmt::format("{} of {}", test.done, test.total));
        RecordingCanvas canvas;
        int dropped = 0;
        // Each case needs a new object: the first two both come to 0 percent, and a reused one
        // would take the second for a repeat and draw nothing.
        LauncherProgress progress;
        progress.canvas = &canvas;
        progress.program = &program;
        progress.label = "Unpacking the disc";
        progress.drop_events = [&] { ++dropped; };
        draw_progress_screen(progress, test.done, test.total);
        EXPECT_EQ(listing(canvas.operations),
                  model({"progress", "iron", "Velmar", "1.0", "Unpacking the disc",
                         std::to_string(test.done), std::to_string(test.total)}));
        // Checks the bar's width against a fixed number, apart from the model. An empty bar is
        // still recorded, as a fill 0.000 wide.
        EXPECT_NE(listing(canvas.operations).find("fill 12.000 124.000 " + test.bar),
                  std::string::npos);
        // The same percentage again draws nothing and leaves the events alone.
        draw_progress_screen(progress, test.done, test.total);
        EXPECT_EQ(count_of(canvas.operations, CanvasOperation::Kind::Present), 1u);
        EXPECT_EQ(dropped, 1);
    }
}

TEST(LauncherDrawing, HotkeyScreenFollowsTheModel) {
    set_launcher_theme(game_theme);
    ProgramDescriptor program{};
    program.title = "Velmar";
    program.version = "1.0";
    // 0x40000043 is SDL's key code for F10 and 0 means no key, which is why the model is given the
    // names F10 and None.
    store_hotkey_bindings(std::array<uint32_t, 2>{0x40000043, 0});
    struct Case {
        std::size_t selected;
        bool capturing;
    };
    // The two bindings are rows 0 and 1, followed by Reset and Back, so 3 is the last row.
    for (Case test : {Case{0, false}, Case{1, true}, Case{3, false}}) {
        SCOPED_TRACE(fmt::format("row {} capturing {}", test.selected, test.capturing));
        HotkeyScreen screen;
        screen.selected = test.selected;
        screen.capturing = test.capturing;
        RecordingCanvas canvas;
        draw_hotkey_screen(canvas, program, screen);
        // The model's listing for this screen counts the present made here, whereas
        // draw_progress_screen makes its own.
        canvas.present();
        EXPECT_EQ(listing(canvas.operations),
                  model({"hotkeys", "iron", "Velmar", "1.0", std::to_string(test.selected),
                         test.capturing ? "1" : "0", "F10", "None"}));
    }
}

// These tables last as long as the process, so the descriptors can refer to them freely. The model
// is told just "full" or "empty", so its own entries have to change along with these.
recomp::ProgramOption const options[] = {{"--nocd", 0x500000, "No disc"}};
recomp::RendererEntry const renderers[] = {{"-glide", "Glide"}, {"-soft", "Software"}};
recomp::LanguageEntry const languages[] = {{"-en", "English"}, {"-de", "Deutsch"}};
recomp::ModEntry const mods[] = {{"wide", "Wide screen", false, false},
                                 {"fast", "Fast loading", true, true}};

TEST(LauncherDrawing, ScreensFollowTheModel) {
    ProgramDescriptor full{};
    full.title = "Velmar";
    full.version = "1.0";
    full.options = options;
    full.renderers = renderers;
    full.languages = languages;
    full.mods = mods;
    ProgramDescriptor empty{};
    empty.title = "Velmar";
    empty.version = "1.0";
    // 2 + 37 + 1 + 20 = 60 characters.
    std::string sixty = "C:" + std::string(37, 'g') + "\\" + std::string(20, 'h');
    std::string long_path = "/nowhere";
    // Starts at 8 characters and grows by 4, so 28 rounds reach exactly 120 and the resize below
    // cuts nothing.
    while (long_path.size() < 120)
        long_path += "/sub";
    long_path.resize(120);
    struct Case {
        std::string style;
        bool full, advanced;
        std::size_t selected;
        // The last case's text is 4 + 33 characters. The loop test's 41-character status is shown
        // as three dots and its last 33, and the same cut here would drop exactly the x's.
        GameStatus status;
        std::string folder;
        // Read by position below and handed to the model in this same order, so a new entry has to
        // be added in all three places.
        std::array<int, 9> numbers; // scale, processor, fullscreen, renderer, language, skip,
                                    // option, mod 0, mod 1
    };
    Case const cases[] = {
        {"plain",
         true,
         false,
         10,
         {"Found: Test version", true},
         sixty,
         {4, 1, 0, 0, 1, 1, 1, 0, 1}},
        {"iron",
         true,
         true,
         1,
         {"Found: Test version", true},
         "/nowhere/game",
         {2, 0, 1, 1, 0, 0, 0, 1, 0}},
        {"metal",
         false,
         false,
         0,
         {std::string(4, 'x') + std::string(33, 'y'), false},
         long_path,
         {3, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(fmt::format("{} advanced {}", test.style, test.advanced));
        auto const& n = test.numbers;
        LaunchChoices choices;
        choices.folder = test.folder;
        choices.scale = static_cast<uint32_t>(n[0]);
        choices.processor_3d = n[1];
        choices.fullscreen = n[2];
        choices.renderer = static_cast<uint64_t>(n[3]);
        choices.language = static_cast<uint64_t>(n[4]);
        choices.skip_launcher = n[5];
        // The comparisons with 0 are needed because braces don't allow narrowing an int to bool.
        // Flags match the option and mod tables by index.
        choices.option_flags = {n[6] != 0};
        choices.mod_flags = {n[7] != 0, n[8] != 0};
        std::optional<std::string> notice;
        // The screen holds pointers to these locals, so they must stay alive until it is drawn.
        LauncherScreen screen{&choices, &test.status, &notice, test.selected, test.advanced};
        RecordingCanvas canvas;
        draw_launcher_screen(canvas, theme_named(test.style), test.full ? full : empty, screen);
        std::vector<std::string> arguments{"screen",
                                           test.style,
                                           test.full ? "full" : "empty",
                                           test.advanced ? "1" : "0",
                                           std::to_string(test.selected),
                                           test.status.good ? "1" : "0",
                                           test.status.text,
                                           test.folder};
        for (int number : n)
            arguments.push_back(std::to_string(number));
        EXPECT_EQ(listing(canvas.operations), model(arguments));
    }
}

// On the main screen row 0 is the folder box and the others share 124 units from y 86, at most 20
// apart. Seven rows leave six, which fit at 20; eight leave seven, which would need 140 and so sit
// 124 / 7 = 17.71 apart.
TEST(LauncherLayout, RowBoxesFollowTheModel) {
    for (auto [n, advanced] : {std::pair{7, false}, std::pair{8, false}, std::pair{3, true},
                               std::pair{1, true}, std::pair{12, false}}) {
        SCOPED_TRACE(fmt::format("{} rows, advanced {}", n, advanced));
        RecordingCanvas canvas;
        // The fill is just a way to get each box into the recording, so the colour doesn't matter
        // as long as it is the same on both sides.
        for (int i = 0; i < n; ++i)
            canvas.fill_rect(launcher_row_box(static_cast<std::size_t>(i),
                                              static_cast<std::size_t>(n), advanced),
                             {});
        EXPECT_EQ(listing(canvas.operations),
                  model({"layout", std::to_string(n), advanced ? "1" : "0"}));
    }
}

// Boxes include their left and top edges but not their right and bottom ones: x 12 hits and 12 +
// 296 = 308 misses, y 86 hits row 1 and 86 + 18 = 104 misses. With eight rows, row 1 ends at
// 101.94 and row 2 starts at 103.71, so 102.5 lies in the gap.
TEST(LauncherLayout, HitsFallInsideBoxesOnly) {
    struct Case {
        float x, y;
        std::size_t n;
        std::optional<std::size_t> row;
    };
    // Seven rows: boxes 18 high every 20 from 86; eight rows: 15.94 high every 17.71.
    Case const cases[] = {
        {12, 34, 7, 0},
        {307.9f, 79.9f, 7, 0},
        {308, 50, 7, std::nullopt},
        {11.9f, 50, 7, std::nullopt},
        {100, 80, 7, std::nullopt},
        {100, 86, 7, 1},
        {100, 103.9f, 7, 1},
        {100, 104, 7, std::nullopt},
        {100, 106, 7, 2},
        {100, 203.9f, 7, 6},
        {100, 204, 7, std::nullopt},
        {100, 101.9f, 8, 1},
        {100, 102.5f, 8, std::nullopt},
        {100, 103.8f, 8, 2},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(fmt::format("({}, {}) of {}", test.x, test.y, test.n));
        // Comparing optionals keeps a miss distinct from a hit on row 0.
        EXPECT_EQ(launcher_row_at(test.x, test.y, test.n, false), test.row);
    }
}

} // namespace
