// Menus and accelerators parsed from windres-built resources, held against windres's own
// decompilation; the menu functions; and hand-made resources that end where they shouldn't.
#include "resource_fixture.h"

#include "host/user32/menu.h"
#include "host/video/video_state.h"

#include <unistd.h>

namespace recomp {
namespace {

using testing::Bytes;

// Writes one line per item and calls itself for a popup's items, so a submenu follows its popup
// directly, two spaces further in. The order and form of these lines must match the listing's,
// since tests compare them as plain strings.
void print_items(const std::vector<MenuItem>& items, int depth, std::vector<std::string>& out) {
    std::string pad(2 * std::size_t(depth), ' ');
    for (const MenuItem& item : items) {
        if (item.separator) {
            out.push_back(pad + "separator");
            continue;
        }
        std::string flags =
            std::string(item.ticked ? " checked" : "") + std::string(item.greyed ? " grayed" : "");
        // An empty popup has no items to tell it by, so an id of 0 counts as a popup too.
        if (!item.submenu.empty() || item.id == 0) {
            out.push_back(
                fmt::format("{}popup '{}' '{}'{}", pad, item.text, item.shortcut_text, flags));
            print_items(item.submenu, depth + 1, out);
            continue;
        }
        out.push_back(fmt::format("{}item '{}' '{}' {}{}", pad, item.text, item.shortcut_text,
                                  item.id, flags));
    }
}

// Depth 1 gives the outermost items two leading spaces, as the listing has them: there, a line
// without a leading space is read as a heading.
std::vector<std::string> printed(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    print_items(items, 1, out);
    return out;
}

class Menus : public testing::ResourceTest {
protected:
    uint32_t load_menu(uint32_t name) { return user32("LoadMenuA", {0x400000, name}); }
    // at() throws for a handle that no menu is stored under, such as one given for a missing
    // resource, so check with contains() first where that can happen.
    const std::vector<MenuItem>& menu(uint32_t handle) { return host->user32.menus.at(handle); }
};

TEST_F(Menus, ParsedMenusAndAcceleratorsMatchWindresDecompilation) {
    load_fixture();
    auto blocks = testing::listing_blocks("windres.txt");
    int compared = 0;
    for (const auto& [heading, lines] : blocks) {
        if (heading.starts_with("dump "))
            continue; // the dialog tests' part
        SCOPED_TRACE(heading);
        uint32_t name = 0;
        uint32_t language = 0;
        char kind[16] = {};
        // The width 15 leaves room in the 16-byte buffer for the closing zero. All three fields
        // must be read, or name and language would keep their zeros.
        ASSERT_EQ(std::sscanf(heading.c_str(), "%15s %u language %u", kind, &name, &language), 3);
        if (language != 9)
            continue; // the German menu is never the one found
        if (std::string_view(kind) == "menu") {
            uint32_t handle = load_menu(name);
            EXPECT_EQ(printed(menu(handle)), lines);
        } else {
            // The handle is the constant 68 even when nothing is found, so success shows in the
            // host's table and not in the answer.
            EXPECT_EQ(user32("LoadAcceleratorsA", {0x400000, name}), 68u);
            std::vector<std::string> entries;
            // The mask 0x1D drops the end flag 0x80 and NOINVERT 0x02 before comparing. Flags
            // 0x97, for example, are printed as 0x15.
            for (const auto& entry : host->user32.accelerators)
                entries.push_back(
                    fmt::format("  {:#x} {} {}", entry.flags & 0x1D, entry.key, entry.command));
            EXPECT_EQ(entries, lines);
        }
        ++compared;
    }
    // One menu and one accelerator table. Without this count, a listing that is missing or empty
    // would let the loop pass with nothing compared.
    EXPECT_EQ(compared, 2);
}

TEST_F(Menus, MarksSeparatorsPopupsAndTheLastAcceleratorAsTheResourceHoldsThem) {
    load_fixture();
    const auto& items = menu(load_menu(101));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].separator) << "a popup is never a separator";
    EXPECT_EQ(items[0].id, 0);
    EXPECT_TRUE(items[0].submenu[1].separator);
    EXPECT_EQ(items[0].submenu[1].id, 0);
    user32("LoadAcceleratorsA", {0x400000, 102});
    ASSERT_EQ(host->user32.accelerators.size(), 4u);
    // The end flag 0x80 and NOINVERT are kept, though they never matter.
    EXPECT_EQ(host->user32.accelerators.back().flags, 0x97);
}

TEST_F(Menus, MissingResourcesGiveAnEmptyHandleAndKeepTheAcceleratorTable) {
    load_fixture();
    // A failed load still uses up a handle, so a nonzero answer doesn't prove that there is a menu
    // behind it.
    uint32_t first = load_menu(999);
    uint32_t second = load_menu(999);
    EXPECT_NE(first, second);
    EXPECT_FALSE(host->user32.menus.contains(first));
    // The table must hold its four entries before the failing load, or there would be nothing to
    // show that it was kept.
    user32("LoadAcceleratorsA", {0x400000, 102});
    EXPECT_EQ(user32("LoadAcceleratorsA", {0x400000, 999}), 68u);
    EXPECT_EQ(host->user32.accelerators.size(), 4u);
    // The menu functions must accept a handle without a menu: they give their usual answers and
    // change nothing.
    EXPECT_EQ(user32("SetMenu", {0, first}), 1u);
    EXPECT_EQ(user32("CheckMenuRadioItem", {first, 1, 5, 2, 0}), 1u);
    EXPECT_EQ(user32("EnableMenuItem", {first, 1, 1}), 0u);
}

TEST_F(Menus, SplitsTextAtTheFirstTabAndDropsAmpersandsBeforeIt) {
    const struct {
        std::string_view text, label, shortcut;
    } cases[] = {
        {"&Options\tCtrl+O", "Options", "Ctrl+O"},
        {"Save && quit\tAlt+&Q", "Save  quit", "Alt+&Q"},
        {"Plain", "Plain", ""},
        {"a\tb\tc", "a", "b\tc"},
        {"\t", "", ""},
        {"", "", ""},
    };
    // The tab is looked for first, and ampersands go only from the part before it. In "Save &&
    // quit" both are dropped, not joined into one, so the two spaces around them remain; the one
    // in "Alt+&Q" stays.
    for (const auto& c : cases) {
        auto [label, shortcut] = split_menu_text(c.text);
        EXPECT_EQ(label, c.label) << c.text;
        EXPECT_EQ(shortcut, c.shortcut) << c.text;
    }
}

TEST_F(Menus, ItemFunctionsChangeCommandItemsOnly) {
    load_fixture();
    uint32_t handle = load_menu(101);
    // Searches anew at each call, so a check sees the item as the last menu function left it. It
    // gives null for an unknown id, which the checks below would then follow.
    auto item = [&](int32_t id) { return find_menu_item_by_id(*host, handle, id); };
    EXPECT_EQ(item(0), nullptr) << "popups and separators have id 0 but are never found";
    // Arguments are menu, first id, last id, the id to mark and flags. Items of the range other
    // than 201 lose their mark.
    EXPECT_EQ(user32("CheckMenuRadioItem", {handle, 199, 203, 201, 0}), 1u);
    EXPECT_FALSE(item(200)->ticked);
    EXPECT_TRUE(item(201)->ticked);
    EXPECT_FALSE(item(202)->ticked);
    // Last below first: nothing.
    user32("CheckMenuRadioItem", {handle, 202, 200, 202, 0});
    EXPECT_TRUE(item(201)->ticked);
    // The whole 32-bit range is cut at 65,536 ids and takes no time.
    user32("CheckMenuRadioItem", {handle, 0, 0xFFFFFFFF, 110, 0});
    EXPECT_TRUE(item(110)->ticked);
    // 201 lies between 0 and 65,535, so marking 110 over that range takes its mark away.
    EXPECT_FALSE(item(201)->ticked);

    // 0x400 asks for a position instead of an id. Such a call answers 0 and leaves item 201 alone,
    // although 201 is a valid id.
    EXPECT_EQ(user32("EnableMenuItem", {handle, 201, 0x400 | 1}), 0u);
    EXPECT_FALSE(item(201)->greyed);
    // 2 means disabled rather than greyed, but both end up in the one greyed flag; 0 clears it.
    user32("EnableMenuItem", {handle, 201, 2});
    EXPECT_TRUE(item(201)->greyed);
    user32("EnableMenuItem", {handle, 201, 0});
    EXPECT_FALSE(item(201)->greyed);

    constexpr uint32_t info = scratch + 0x100;
    // The guest's MENUITEMINFOA is filled in by offset: mask at 4, state at 12, text pointer at
    // 36. The mask names type, text and state as the members to take, and state 0x08 is checked.
    fill_guest(ctx(), info, 0, 48);
    write_u32(ctx(), info + 4, 0x100 | 0x10 | 0x01);
    write_u32(ctx(), info + 12, 0x08);
    write_u32(ctx(), info + 36, put_text(scratch + 0x200, "&Quick\tQ"));
    EXPECT_EQ(user32("SetMenuItemInfoA", {handle, 202, 0, info}), 1u);
    EXPECT_EQ(item(202)->text, "Quick");
    EXPECT_EQ(item(202)->shortcut_text, "Q");
    EXPECT_TRUE(item(202)->ticked);
    EXPECT_FALSE(item(202)->greyed);
    // By position: nothing.
    write_u32(ctx(), info + 12, 0x03);
    EXPECT_EQ(user32("SetMenuItemInfoA", {handle, 202, 1, info}), 1u);
    // State 0x03 would have greyed the item if the call had gone by id, so an ungreyed item shows
    // that it was ignored.
    EXPECT_FALSE(item(202)->greyed);

    EXPECT_EQ(user32("SetMenu", {0, handle}), 1u);
    EXPECT_EQ(host->main_menu, handle);
    EXPECT_TRUE(host->menu_open_pending);
    // Cleared by hand, so that the next check can tell whether setting no menu arms the opening
    // again.
    host->menu_open_pending = false;
    user32("SetMenu", {0, 0});
    EXPECT_FALSE(host->menu_open_pending);
    EXPECT_EQ(user32("DestroyMenu", {handle}), 1u);
    EXPECT_FALSE(host->user32.menus.contains(handle));
}

TEST_F(Menus, TranslatesPlainVirtualKeysOfKeyDownsOnly) {
    load_fixture();
    // The translated command is sent to the main window, so there must be one before the first
    // key.
    open_window();
    user32("LoadAcceleratorsA", {0x400000, 102});
    const struct {
        uint32_t message, key;
        bool translated;
    } cases[] = {
        {wm_keydown, 112, true}, // F1, VIRTKEY alone
        {wm_syskeydown, 112, true}, {wm_keyup, 112, false},
        {wm_keydown, 113, false}, // Ctrl+F2: a modifier never matches
        {wm_keydown, 97, false},  // "a" lacks VIRTKEY
        {wm_keydown, 13, false},  // Alt+Shift+Return
        {wm_keydown, 114, false},
    };
    for (const auto& c : cases) {
        testing::events.clear();
        // Only the message at offset 4 and the key in wParam at offset 8 are written for each
        // case.
        write_u32(ctx(), msg + 4, c.message);
        write_u32(ctx(), msg + 8, c.key);
        EXPECT_EQ(user32("TranslateAcceleratorA", {0, 68, msg}), c.translated ? 1u : 0u);
        std::vector<std::string> expected;
        if (c.translated)
            expected.push_back(
                fmt::format("window {:#x} 273 {:#x} 0x0", host->main_window, 0x10000 + 300));
        // 273 is WM_COMMAND. The high word 1 of wParam marks an accelerator and the low word is
        // the command, so 0x10000 + 300 is 0x1012c. A key that isn't translated must send nothing.
        EXPECT_EQ(guest_events(), expected) << c.message << " " << c.key;
    }
}

// Hand-made menu resources that are cut short or never say where they end: reading stops at the
// resource's end and keeps what came whole before it.
TEST_F(Menus, ReadingStopsAtTheResourcesEnd) {
    const auto header = [] { return Bytes{}.u32(0); };
    // After the 4-byte header, an item is a flags word, an id unless flag 0x10 makes it a popup,
    // and a text. Flag 0x80 marks the last item of a level. An item counts only once the zero of
    // its text has been read.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"a last level without the end flag",
         header().u16(0x10).wide("Top").u16(0).u16(5).wide("Five").bytes,
         {"  popup 'Top' ''", "    item 'Five' '' 5"}},
        {"a text without its zero", header().u16(0x80).u16(5).wide("Five", false).bytes, {}},
        {"a text cut after a whole item",
         header().u16(0).u16(4).wide("Four").u16(0x80).u16(5).wide("Fi", false).bytes,
         {"  item 'Four' '' 4"}},
        {"a cut fixed part", header().u16(0x80).bytes, {}},
        {"only the header", header().bytes, {}},
        {"shorter than the header", {0, 0}, {}},
        {"an odd byte after the last item",
         [&] {
             // The chained calls return a reference to a temporary, so the bytes are copied out
             // within the same statement.
             auto b = header().u16(0x80).u16(9).wide("Nine").bytes;
             b.push_back(0x7F);
             return b;
         }(),
         {"  item 'Nine' '' 9"}},
        {"popups nested past any real menu",
         [&] {
             // No popup has the end flag, so each text is followed by one more level down, a
             // hundred in all. This checks that the depth of the recursion is bounded.
             Bytes b = header();
             for (int i = 0; i < 100; ++i)
                 b.u16(0x10).wide("P");
             return b.bytes;
         }(),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The size in the data entry is exactly that of the bytes, which makes it the limit under
        // test. Planting also zeroes the whole image, so it has to come before the text behind the
        // end is written.
        plant_resource(4, 7, planted_data_rva, uint32_t(c.bytes.size()), c.bytes);
        // Text beyond the end that a reader ignoring it would take in.
        Bytes after = Bytes{}.wide("Beyond").u16(0x80).u16(1).wide("X");
        for (std::size_t i = 0; i < after.bytes.size(); ++i)
            write_u8(ctx(), planted_base + planted_data_rva + uint32_t(c.bytes.size() + i),
                     after.bytes[i]);
        uint32_t handle = user32("LoadMenuA", {0, 7});
        // A resource that is found but holds no whole item still gives a stored, empty menu,
        // unlike a missing resource, whose handle has none.
        ASSERT_TRUE(host->user32.menus.contains(handle));
        auto lines = printed(menu(handle));
        // The exact depth limit is left open: some popups must be read, but fewer than the 100 in
        // the resource. The empty expected list isn't used for this case.
        if (std::string_view(c.what).starts_with("popups nested")) {
            EXPECT_FALSE(lines.empty());
            EXPECT_LT(lines.size(), 100u);
            continue;
        }
        EXPECT_EQ(lines, c.expected);
    }
}

TEST_F(Menus, AcceleratorsOutsideTheImageAreNotRead) {
    // The size reaches far past the image of 0x10000 bytes, so the resource counts as not found
    // and the table stays empty.
    plant_resource(9, 3, planted_data_rva, 0xFFFFFFF8, {});
    user32("LoadAcceleratorsA", {0, 3});
    EXPECT_TRUE(host->user32.accelerators.empty());
    plant_resource(9, 3, planted_data_rva, 20,
                   Bytes{}.u16(1).u16(112).u16(7).u16(0).u16(0x81).u16(113).u16(8).u16(0).bytes);
    user32("LoadAcceleratorsA", {0, 3});
    // An entry takes 8 bytes: flags, key, command and padding. The 20 bytes hold two of them and 4
    // bytes of a third.
    ASSERT_EQ(host->user32.accelerators.size(), 2u) << "a part entry is left out";
    EXPECT_EQ(host->user32.accelerators[1].command, 8);
}

// What the in-window menu bar answers, played by the test.
std::pair<bool, int32_t> menu_answer{false, 0};
// The items given to the neighbour that ran last, as text and id, or "-" for a separator.
std::vector<std::string> shown_titles;

// Copies the texts into strings, so nothing refers to the items once the call is over.
void record_titles(std::span<const MenuItem> items) {
    shown_titles.clear();
    for (const MenuItem& item : items)
        shown_titles.push_back(item.separator ? "-" : fmt::format("{} {}", item.text, item.id));
}

class MenuBar : public Menus {
protected:
    // One test also calls this by hand for each of its cases, so it has to reset the globals as
    // well as the host.
    void SetUp() override {
        Menus::SetUp();
        load_fixture();
        host->main_menu = load_menu(101);
        // open_menu_bar does nothing without a video state, so an empty one stands for the window.
        host->video = std::make_unique<VideoState>();
        menu_answer = {false, 0};
        shown_titles.clear();
        // The answer is read when the menu runs, so a test can set it after SetUp.
        host->pump_neighbours.run_window_menu = [](CpuContext&, std::span<const MenuItem> items) {
            testing::events.push_back("run_window_menu");
            record_titles(items);
            return menu_answer;
        };
        host->pump_neighbours.save_menu_picture = [](CpuContext&, std::span<const MenuItem> items) {
            testing::events.push_back("save_menu_picture");
            record_titles(items);
        };
        // Comes last, so that a test sees only the events of its own calls.
        testing::events.clear();
    }

    // Lists the messages without taking them out of the queue.
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (const GuestMessage& m : host->message_queue)
            out.push_back(fmt::format("{} {} {}", m.message, m.wparam, m.lparam));
        return out;
    }
};

TEST_F(MenuBar, AChosenCommandIsQueuedAsWmCommandWithTheGameMenuAndQuitShown) {
    menu_answer = {true, 201};
    open_menu_bar(ctx());
    EXPECT_EQ(testing::events, std::vector<std::string>{"run_window_menu"});
    // Popups have id 0, and the added Quit has -1, which the process later recognises as the wish
    // to quit.
    EXPECT_EQ(shown_titles, (std::vector<std::string>{"File 0", "Options 0", "-", "Quit -1"}));
    // The high word of wParam is 0 for a menu choice, where an accelerator has 1.
    EXPECT_EQ(queued(), std::vector<std::string>{"273 201 0"});
    EXPECT_TRUE(host->menu_command_chosen);
    // The separator and Quit go into a list for showing; the stored menu must stay at two items,
    // or each opening would add them again.
    EXPECT_EQ(menu(host->main_menu).size(), 2u) << "the game's menu gains nothing";
}

TEST_F(MenuBar, NothingIsQueuedWithoutAChoiceInPcModeOrWhenScripted) {
    const struct {
        const char* name;
        std::function<void(HostState&)> change;
        std::vector<std::string> events;
        bool chosen;
    } cases[] = {
        {"no choice",
         [](HostState&) {
             menu_answer = {false, 201};
         },
         {"run_window_menu"},
         false},
        {"PC mode", [](HostState& h) { h.timers.pc_mode = true; }, {"run_window_menu"}, true},
        {"scripted",
         [](HostState& h) { h.script.watchdog_on = true; },
         {"save_menu_picture"},
         false},
        {"no window", [](HostState& h) { h.video.reset(); }, {}, false},
        {"destroyed menu", [](HostState& h) { h.user32.menus.erase(h.main_menu); }, {}, false},
        {"no menu", [](HostState& h) { h.main_menu = 0; }, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases destroy menus and the video state, so each needs a fresh setup. The change
        // comes after the answer is set, because the first case overrides it.
        SetUp();
        menu_answer = {true, 201};
        c.change(*host);
        open_menu_bar(ctx());
        EXPECT_EQ(testing::events, c.events);
        EXPECT_TRUE(host->message_queue.empty());
        EXPECT_EQ(host->menu_command_chosen, c.chosen);
        // Two popups, a separator and Quit make four. Where no neighbour ran, the list is still
        // empty from SetUp.
        EXPECT_EQ(shown_titles.size(), c.events.empty() ? 0u : 4u) << "the bar ends with Quit";
    }
}

TEST_F(MenuBar, QuitEndsTheProcessWithCodeZero) {
    menu_answer = {true, -1};
    // The statement runs in a child process, so neither the exit nor the redirected output touches
    // the test program.
    EXPECT_EXIT(
        {
            // The line goes to standard output, which the death test doesn't read.
            dup2(2, 1);
            open_menu_bar(ctx());
        },
        ::testing::ExitedWithCode(0), "the player quit from the menu\n");
}

} // namespace
} // namespace recomp
