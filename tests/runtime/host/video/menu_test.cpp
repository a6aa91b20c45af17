// The menu bar: its layout, hit test and event machine on the recording SDL table.

#include "host/video/font.h"
#include "host/video/menu.h"
#include "runtime/host/video/interface_fixture.h"

namespace interface_test {
namespace {

// An entry with a submenu opens it instead of being chosen, so those entries carry id 0 and only
// leaf ids turn up as results.
MenuItem item(std::string text, int32_t id, std::vector<MenuItem> submenu = {}) {
    MenuItem made;
    made.text = std::move(text);
    made.id = id;
    made.submenu = std::move(submenu);
    return made;
}

MenuItem separator() {
    MenuItem made;
    made.separator = true;
    return made;
}

// Takes the item by value, so a greyed copy can be made inside an initializer list.
MenuItem greyed(MenuItem made) {
    made.greyed = true;
    return made;
}

// 0 "File" (Open, separator, Recent > A, greyed Close), 1 "Run" (a command), 2 greyed "View",
// 3 separator, 4 "Quit" (-1), as the in-window menu adds it.
std::vector<MenuItem> game_menu() {
    // Built on its own because item() takes no shortcut text. It is the only row with a shortcut,
    // which the width sum in TitlesPanelsAndTheirClamps depends on.
    MenuItem open = item("Open", 10);
    open.shortcut_text = "Ctrl+O";
    return {
        item("File", 0,
             {open, separator(), item("Recent", 0, {item("A", 20)}), greyed(item("Close", 30))}),
        item("Run", 40), greyed(item("View", 0, {item("Zoom", 50)})), separator(),
        item("Quit", -1)};
}

struct Point {
    float x, y;
};

// A centre stays clear of the edges that neighbouring rows share. The "Open" row spans y 21 to 37,
// so its centre is 29.
Point centre(const SDL_FRect& rect) {
    return {rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f};
}

// Each press is followed at once by its release, and all of them land in one batch.
std::vector<SDL_Event> keys(std::initializer_list<uint32_t> pressed) {
    std::vector<SDL_Event> events;
    for (uint32_t key : pressed) {
        events.push_back(key_down(key));
        events.push_back(key_up(key));
    }
    return events;
}

std::vector<SDL_Event> click_at(Point at) {
    return {mouse_down(1, at.x, at.y), mouse_up(1, at.x, at.y)};
}

class MenuEvents : public InterfaceTest {
protected:
    // Queues each inner vector as a batch of its own, then runs the menu until it answers. The
    // pair is whether something was chosen, and its id; leaving gives {false, 0}. The last batch
    // must therefore end the menu.
    std::pair<bool, int32_t> run(std::vector<std::vector<SDL_Event>> batches) {
        for (auto& batch : batches)
            queue(std::move(batch));
        return run_window_menu(context, items);
    }
    std::vector<MenuItem> items = game_menu();
};

TEST_F(MenuEvents, KeysAndTheGamepadChooseOrLeave) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::pair<bool, int32_t> result;
    };
    // The menu opens with "File" dropped down and "Open" highlighted, so a lone Enter gives 10.
    // Down skips the separator to "Recent", Enter opens its submenu on "A", and a second Enter
    // gives 20. Up from "Open" wraps past greyed "Close" to "Recent", which takes the same two
    // Enters.
    const Case cases[] = {
        {"Enter on the first item", keys({SDLK_RETURN}), {true, 10}},
        {"Down past the separator into a submenu",
         keys({SDLK_DOWN, SDLK_RETURN, SDLK_RETURN}),
         {true, 20}},
        {"Right opens the submenu of the highlighted item",
         keys({SDLK_DOWN, SDLK_RIGHT, SDLK_SPACE}),
         {true, 20}},
        {"Right on a plain item goes to the next title, a command",
         keys({SDLK_RIGHT, SDLK_KP_ENTER}),
         {true, 40}},
        {"Right skips the greyed title and the separator",
         keys({SDLK_RIGHT, SDLK_RIGHT, SDLK_RETURN}),
         {true, -1}},
        {"Left wraps to Quit", keys({SDLK_LEFT, SDLK_RETURN}), {true, -1}},
        {"Left closes a submenu only",
         keys({SDLK_DOWN, SDLK_RIGHT, SDLK_LEFT, SDLK_UP, SDLK_RETURN}),
         {true, 10}},
        {"Up wraps past the greyed item", keys({SDLK_UP, SDLK_RETURN, SDLK_RETURN}), {true, 20}},
        {"Escape with one drop-down leaves", keys({SDLK_ESCAPE}), {false, 0}},
        {"Escape in a submenu closes only it",
         keys({SDLK_DOWN, SDLK_RIGHT, SDLK_ESCAPE, SDLK_UP, SDLK_RETURN}),
         {true, 10}},
        {"letters do nothing", keys({'o', 'q', SDLK_RETURN}), {true, 10}},
        {"the d-pad and south", {pad_down(14), pad_up(14), pad_down(0), pad_up(0)}, {true, 40}},
        {"east leaves", {pad_down(1), pad_up(1)}, {false, 0}},
        {"start leaves", {pad_down(6), pad_up(6)}, {false, 0}},
        {"the right button leaves", {mouse_down(3, 300, 300), mouse_up(3, 300, 300)}, {false, 0}},
    };
    for (const Case& c : cases) {
        // The framework has already run SetUp once. Calling it again for each row gives a fresh
        // recorder and host, without which the counts of 1 below would add up from row to row.
        SetUp();
        // The whole row is one batch, so each event must act on the state the one before it left,
        // within the same pass.
        auto result = run({c.events});
        EXPECT_EQ(result, c.result) << c.name;
        // The cursor is shown once and hidden once whether the menu ended in a choice or was left.
        EXPECT_EQ(recorder.cursor_shown, 1) << c.name;
        EXPECT_EQ(recorder.cursor_hidden, 1) << c.name;
        EXPECT_EQ(recorder.relative_off, 1) << c.name;
        ASSERT_NE(host.video, nullptr) << c.name;
        EXPECT_EQ(host.video->last_source, FrameSource::NothingYet) << c.name;
    }
}

TEST_F(MenuEvents, TheMouseChoosesWhatItPressedAndReleased) {
    // Points come from the computed layout, not from fixed numbers, so they follow the font's
    // widths. Path {0, 0} is "File" with its first row highlighted. The separator keeps its place
    // among the rows, which makes "Recent" row 2 and "Close" row 3.
    MenuLayout opened = layout_menu(items, {0, 0});
    Point run_title = centre(opened.titles[1].rect);
    Point view_title = centre(opened.titles[2].rect);
    Point open_row = centre(opened.panels[0].items[0].rect);
    Point recent_row = centre(opened.panels[0].items[2].rect);
    Point close_row = centre(opened.panels[0].items[3].rect);
    // Only a path that goes on into "Recent" yields the second panel, where "A" lies.
    MenuLayout recent = layout_menu(items, {0, 2, 0});
    Point a_row = centre(recent.panels[1].items[0].rect);

    struct Case {
        const char* name;
        std::vector<std::vector<SDL_Event>> batches;
        std::pair<bool, int32_t> result;
    };
    // Ends the rows whose clicks must leave the menu open. Rows without it prove that the click
    // itself closed the menu.
    auto escape = keys({SDLK_ESCAPE});
    const Case cases[] = {
        {"a click on an item", {click_at(open_row)}, {true, 10}},
        {"a command title pointed at and clicked",
         {{motion(run_title.x, run_title.y)}, click_at(run_title)},
         {true, 40}},
        {"a press on one item released on another, then Escape",
         {{mouse_down(1, open_row.x, open_row.y), mouse_up(1, close_row.x, close_row.y)}, escape},
         {false, 0}},
        {"a release outside every panel and below the bar",
         {click_at({400.0f, 400.0f})},
         {false, 0}},
        {"a click on the bar beside the titles does nothing",
         {click_at({600.0f, 8.0f}), escape},
         {false, 0}},
        {"a greyed title highlights but opens nothing and cannot be chosen",
         {{motion(view_title.x, view_title.y)}, click_at(view_title), keys({SDLK_RETURN}), escape},
         {false, 0}},
        {"a greyed item cannot be chosen", {click_at(close_row), escape}, {false, 0}},
        {"motion opens a submenu, a click in it chooses",
         {{motion(recent_row.x, recent_row.y)}, click_at(a_row)},
         {true, 20}},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(run(c.batches), c.result) << c.name;
    }
}

TEST_F(MenuEvents, OneMixerTickPerPass) {
    // Static, so that the lambda can reach it without a capture.
    static int ticks = 0;
    // A static keeps its value when the test is repeated in one process.
    ticks = 0;
    host.pump_neighbours.mix_audio_tick = [](CpuContext&) { ++ticks; };
    // Two empty batches make two full passes. Return in the third ends the menu before that pass
    // ticks the mixer or presents, hence 2 and 2 rather than 3.
    run({{}, {}, keys({SDLK_RETURN})});
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(recorder.presents, 2);
}

TEST_F(MenuEvents, EarlierPressesAndStickMotionReachTheGameAfterwards) {
    // The stick is pushed as the menu opens. If its return to 0 were lost inside the menu, the
    // game would go on seeing it held.
    host.input.gamepad_axes[1] = -1.0f;
    auto result =
        run({{key_up(SDLK_RETURN), axis_motion(1, 0), mouse_up(40, 0, 0), mouse_down(40, 0, 0)},
             keys({SDLK_ESCAPE})});
    EXPECT_EQ(result, (std::pair<bool, int32_t>{false, 0}));
    // 13 is SDLK_RETURN, released here without a press inside the menu, so the game still gets
    // that release. The Escape that closed the menu is not in the list.
    EXPECT_EQ(keyups(), (std::vector<uint32_t>{13}));
    EXPECT_EQ(host.input.gamepad_axes[1], 0.0f);
}

TEST_F(MenuEvents, NothingSelectableOrNoWindowOpensNothing) {
    // A separator, a greyed item and an item with empty text: none can be highlighted, so the menu
    // answers at once and never shows the cursor.
    std::vector<MenuItem> dead{separator(), greyed(item("Gone", 5)), item("", 6)};
    EXPECT_EQ(run_window_menu(context, dead), (std::pair<bool, int32_t>{false, 0}));
    EXPECT_EQ(recorder.cursor_shown, 0);
    host.video.reset();
    EXPECT_EQ(run_window_menu(context, items), (std::pair<bool, int32_t>{false, 0}));
    // There is no result to compare; the call only has to return when there is no video state.
    save_menu_picture(context, items);
}

TEST(MenuLayout, TitlesPanelsAndTheirClamps) {
    auto items = game_menu();
    MenuLayout layout = layout_menu(items, {0, 2, 0});
    // Titles for File, Run, View and Quit; the separator has none.
    ASSERT_EQ(layout.titles.size(), 4u);
    // Titles start at x 4 and each is its text plus 16 wide, so the next begins where the last
    // ends.
    EXPECT_EQ(layout.titles[0].rect.x, 4.0f);
    EXPECT_EQ(layout.titles[0].rect.w, text_width("File") + 16.0f);
    EXPECT_EQ(layout.titles[1].rect.x, 4.0f + text_width("File") + 16.0f);
    // Position among the titles and index in the menu differ after a separator: "Quit" is title 3
    // but item 4.
    EXPECT_EQ(layout.titles[3].index, 4u);
    ASSERT_EQ(layout.panels.size(), 2u);
    const MenuPanel& file = layout.panels[0];
    // A shortcut adds 24 plus its own width to a row, and a submenu adds 32. The panel then adds
    // 36 to the widest row and is at least 120 wide.
    float widest = std::max({24.0f + text_width("Ctrl+O") + text_width("Open"),
                             32.0f + text_width("Recent"), text_width("Close")});
    EXPECT_EQ(file.rect.w, std::max(widest + 36.0f, 120.0f));
    // Three rows of 16, a separator of 8 and a 3 pixel border above and below: 62.
    EXPECT_EQ(file.rect.h, 16.0f * 3 + 8.0f + 6.0f);
    EXPECT_EQ(file.rect.x, 4.0f);
    EXPECT_EQ(file.rect.y, 18.0f);
    EXPECT_EQ(file.items[1].rect.h, 8.0f);
    EXPECT_EQ(file.items[2].rect.y, 18.0f + 3.0f + 16.0f + 8.0f);
    const MenuPanel& recent = layout.panels[1];
    // A submenu overlaps its parent by the border of 3 and starts 3 above its row. For "Recent" at
    // y 45 the panel starts at 42, which puts "A" at 45, level with it.
    EXPECT_EQ(recent.rect.x, file.rect.x + file.rect.w - 3.0f);
    EXPECT_EQ(recent.rect.y, file.items[2].rect.y - 3.0f);

    // A drop-down too wide for its anchor ends at 640; one taller than the screen starts at 0.
    std::vector<MenuItem> tall;
    for (int i = 0; i < 40; ++i)
        tall.push_back(item("Entry", i + 1));
    std::vector<MenuItem> wide{item(std::string(30, 'W'), 1)};
    // The long first title pushes "Wide" far enough right for its drop-down to pass 640. "Empty"
    // holds one default item without text, while "Bare" has no submenu at all.
    std::vector<MenuItem> bar{item(std::string(70, 'i'), 0, {item("x", 1)}), item("Wide", 0, wide),
                              item("Tall", 0, tall), item("Empty", 0, {MenuItem{}}),
                              item("Bare", 7)};
    MenuLayout clamped = layout_menu(bar, {1, 0});
    ASSERT_EQ(clamped.panels.size(), 1u);
    EXPECT_EQ(clamped.panels[0].rect.x + clamped.panels[0].rect.w, 640.0f);
    clamped = layout_menu(bar, {2, 0});
    EXPECT_EQ(clamped.panels[0].rect.y, 0.0f);
    EXPECT_EQ(clamped.panels[0].rect.h, 40 * 16.0f + 6.0f);
    // A submenu of only an empty item takes no room: 120 x 6, and nothing to enter.
    clamped = layout_menu(bar, {3, 0});
    EXPECT_EQ(clamped.panels[0].rect.w, 120.0f);
    EXPECT_EQ(clamped.panels[0].rect.h, 6.0f);
    EXPECT_TRUE(clamped.panels[0].items.empty());
    MenuPath path{3};
    EXPECT_FALSE(enter_submenu(bar, path));
    clamped = layout_menu(bar, {4, 0});
    EXPECT_EQ(clamped.panels[0].rect.w, 120.0f);
    EXPECT_EQ(clamped.panels[0].rect.h, 6.0f);
}

TEST(MenuLayout, HitTestTriesInnerPanelsFirst) {
    auto items = game_menu();
    MenuLayout layout = layout_menu(items, {0, 2, 0});
    const MenuPanel& recent = layout.panels[1];
    Point a = centre(recent.items[0].rect);
    using Kind = MenuHit::Kind;
    struct Case {
        float x, y;
        MenuHit hit;
    };
    // The numbers in a hit are the panel, counted from 1 with 0 for the bar, and the entry's
    // index. One pixel into the submenu is its border, so no row is hit. The bar ends before y 18:
    // beside the titles, 10 is on the menu and 18 is outside.
    for (Case c :
         {Case{a.x, a.y, {Kind::Item, 2, 0}},
          Case{centre(layout.panels[0].items[0].rect).x,
               centre(layout.panels[0].items[0].rect).y,
               {Kind::Item, 1, 0}},
          Case{recent.rect.x + 1.0f, recent.rect.y + 1.0f, {Kind::OnMenu, 0, 0}},
          Case{centre(layout.titles[1].rect).x, 5.0f, {Kind::Title, 0, 1}},
          Case{630.0f, 10.0f, {Kind::OnMenu, 0, 0}}, Case{630.0f, 18.0f, {Kind::Outside, 0, 0}}}) {
        MenuHit hit = menu_hit_test(layout, c.x, c.y);
        EXPECT_EQ(hit, c.hit) << c.x << ", " << c.y << " gives kind " << static_cast<int>(hit.kind);
    }
}

TEST(MenuLayout, PathsFollowSubmenus) {
    auto items = game_menu();
    // The empty path means the bar itself, and its 5 entries include the separator.
    EXPECT_EQ(items_at_path(items, std::vector<std::size_t>{}).size(), 5u);
    EXPECT_EQ(items_at_path(items, std::vector<std::size_t>{0}).size(), 4u);
    EXPECT_EQ(items_at_path(items, std::vector<std::size_t>{0, 2})[0].id, 20);
    // An index past the end gives an empty list, not an error.
    EXPECT_TRUE(items_at_path(items, std::vector<std::size_t>{9}).empty());
    MenuPath path{2};
    EXPECT_FALSE(enter_submenu(items, path)) << "a greyed popup opens nothing";
    path = {0};
    EXPECT_TRUE(enter_submenu(items, path));
    // Entering extends the path in place with the highlighted row, here 0 for "Open".
    EXPECT_EQ(path, (MenuPath{0, 0}));
}

} // namespace
} // namespace interface_test
