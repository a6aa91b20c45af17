// The step language over the real input, ring and DirectInput state, on the fake clock.
#include "runtime/host/dinput/header_macros.h"
#include "runtime/host/script/script_fixture.h"
#include "runtime/sys/child_process.h"

#include "host/dinput/dinput.h"
#include "host/pc/pc.h"
#include "host/user32/user32_state.h"
#include "sys/platform.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>

namespace recomp {
namespace {

using testing::fake_now_ns;
using testing::ScriptTest;

// Runs the command through the shell and returns what it wrote to standard output. The exit status
// is dropped and a failed start gives an empty string, so a caller notices a failure by missing
// output, which is why the tests below assert the number of lines before they index them.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    // A count of 0 means end of output or a read error, and both end the loop. The buffer has no
    // terminator, so the append must use the count.
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

// Splits at newlines and drops them. Text that ends in a newline gives no extra empty line at the
// end, so the result can be compared one to one with the inputs that were sent.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The environment belongs to the whole process, so both variables are unset after each test;
// otherwise a script left here would be seen by the tests that run later.
class ScriptVariables : public ::testing::Test {
protected:
    void TearDown() override {
        sys::unset_environment("RECOMP_SCRIPT");
        sys::unset_environment("RECOMP_OUT");
    }
    // A fixed clock that isn't 0, so that a time field filled from the clock can be told from one
    // left at its default.
    static uint64_t at_seven() { return 7; }
};

// An unset variable, an empty one and one holding nothing but white space all give no steps. Each
// row must set or unset the variable before the state is built, because new_script_state takes its
// steps from the environment.
TEST_F(ScriptVariables, StepsAreTheScriptSplitAtUnicodeWhiteSpace) {
    struct Case {
        std::optional<std::string> script;
        std::deque<std::string> steps;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {" \t\r\n ", {}},
        {"\u00A0", {}},
        {"\u3000\u2028 \u0085", {}},
        {"  errors:401000\n\twatch:foo   wait:10 ", {"errors:401000", "watch:foo", "wait:10"}},
        {"shot:a\u00A0shot:b\u2003quit", {"shot:a", "shot:b", "quit"}},
        // Not White_Space: the zero-width space and the byte-order mark stay in the step.
        {"type:a\u200Bb\uFEFF", {"type:a\u200Bb\uFEFF"}},
        {"quit \xFF", {}}, // not valid text: no script
    };
    for (const Case& c : cases) {
        if (c.script)
            ASSERT_FALSE(sys::set_environment("RECOMP_SCRIPT", *c.script));
        else
            ASSERT_FALSE(sys::unset_environment("RECOMP_SCRIPT"));
        ScriptState state = new_script_state(HostClock{at_seven, nullptr});
        EXPECT_EQ(state.steps, c.steps) << c.script.value_or("(unset)");
        // The watchdog follows the parsed steps, not the variable: a script of spaces, or one that
        // isn't valid text, leaves it off.
        EXPECT_EQ(state.watchdog_on, !c.steps.empty()) << c.script.value_or("(unset)");
        EXPECT_FALSE(state.watchdog_fired);
        EXPECT_TRUE(state.answer_yes);
        EXPECT_EQ(state.next_step_at, 7u);
        EXPECT_EQ(state.last_check_at, 7u);
        EXPECT_EQ(state.fps_at, 7u);
        EXPECT_EQ(state.fps_frames, 0u);
    }
}

// An unset variable and invalid text both fall back to ".", but a variable set to the empty string
// is kept as an empty folder name. The bytes C0 80 are an overlong form that UTF-8 forbids.
TEST_F(ScriptVariables, OutputFolderIsValidTextOrTheCurrentFolder) {
    struct Case {
        std::optional<std::string> out;
        std::string folder;
    };
    for (const Case& c : {Case{std::nullopt, "."}, Case{"/tmp/out", "/tmp/out"}, Case{"", ""},
                          Case{"bad\xC0\x80", "."}}) {
        if (c.out)
            ASSERT_FALSE(sys::set_environment("RECOMP_OUT", *c.out));
        else
            ASSERT_FALSE(sys::unset_environment("RECOMP_OUT"));
        EXPECT_EQ(new_script_state(HostClock{at_seven, nullptr}).out_folder, c.folder);
    }
}

// One script, the mode it runs in and the exact messages it must leave. The last number of a mouse
// message packs the point with y in the upper 16 bits, so 10,20 becomes 0x0014000A.
struct InputCase {
    const char* script;
    bool dos;
    std::vector<GuestMessage> ring;
};

// The rows show how one step expands. "keydown" queues 256, and for 13, 27 and 9 also a 258 with
// the character, while "key:65" gets no 258. "type" sends 256, 258 and 257 for each character it
// can type: the two bytes of the accented letter add nothing, so "Z" and "!" make six messages.
// Malformed numbers count as 0 and still queue their message.
TEST_F(ScriptTest, InputStepsQueueTheirMessages) {
    const InputCase cases[] = {
        {"click:10,20", false, {{512, 0, 0x0014000A}, {513, 1, 0x0014000A}, {514, 0, 0x0014000A}}},
        {"move:7", false, {{512, 0, 7}}},
        {"move:abc,-3", false, {{512, 0, 0}}},
        // Past the lParam's 16 bits, a coordinate stays at the edge instead of wrapping.
        {"move:2147483648,70000", false, {{512, 0, 0xFFFFFFFF}}},
        {"release:+5,6", false, {{514, 0, 0x00060005}}},
        {"rrelease:1,2", false, {{517, 0, 0x00020001}}},
        {"key:65", false, {{256, 65, 0}, {257, 65, 0}}},
        {"key:13", false, {{256, 13, 0}, {258, 13, 0}, {257, 13, 0}}},
        {"key:x", false, {{256, 0, 0}, {257, 0, 0}}},
        {"keydown:27 keyup:27", false, {{256, 27, 0}, {258, 27, 0}, {257, 27, 0}}},
        {"keydown:9", false, {{256, 9, 0}, {258, 9, 0}}},
        {"type:a1",
         false,
         {{256, 65, 0}, {258, 97, 0}, {257, 65, 0}, {256, 49, 0}, {258, 49, 0}, {257, 49, 0}}},
        {"type:Z\xC3\xA9!",
         false,
         {{256, 90, 0}, {258, 90, 0}, {257, 90, 0}, {256, 49, 0}, {258, 33, 0}, {257, 49, 0}}},
        {"command:9c4", false, {{273, 0x9C4, 0}}},
        // The DOS release gets no messages, but a command is not input.
        {"move:1,1 key:65 type:a release:1,1 rrelease:1,1 click:10,20", true, {}},
        {"command:+1F", true, {{273, 0x1F, 0}}},
    };
    for (const InputCase& c : cases) {
        // The queue, the due time and the mode all outlive a row. Without the clear, the messages
        // of the row before would be compared again, and the mode has to be set before the run
        // because the steps choose their output by it.
        host->message_queue.clear();
        host->script.next_step_at = fake_now_ns;
        host->timers.pc_mode = c.dos;
        run(c.script);
        EXPECT_EQ(ring(), c.ring) << c.script;
    }
}

// The expected codes of the punctuation keys are looked up by name in the macros of the Windows
// headers, so a wrong code in the step can't be repeated here as a literal. Shifted and unshifted
// characters of one key share its code; the 258 message in the middle tells them apart.
TEST_F(ScriptTest, TypeSendsTheUsKeyOfEachCharacter) {
    const auto macros = testing::read_header_macros(VK_MACROS_FILE);
    auto vk = [&](const char* name) { return testing::header_macro(macros, name); };
    struct Case {
        char c;
        uint32_t key;
    };
    const Case cases[] = {
        {';', vk("VK_OEM_1")},
        {':', vk("VK_OEM_1")},
        {'=', vk("VK_OEM_PLUS")},
        {'+', vk("VK_OEM_PLUS")},
        {',', vk("VK_OEM_COMMA")},
        {'<', vk("VK_OEM_COMMA")},
        {'-', vk("VK_OEM_MINUS")},
        {'_', vk("VK_OEM_MINUS")},
        {'.', vk("VK_OEM_PERIOD")},
        {'>', vk("VK_OEM_PERIOD")},
        {'/', vk("VK_OEM_2")},
        {'?', vk("VK_OEM_2")},
        {'`', vk("VK_OEM_3")},
        {'~', vk("VK_OEM_3")},
        {'[', vk("VK_OEM_4")},
        {'{', vk("VK_OEM_4")},
        {'\\', vk("VK_OEM_5")},
        {'|', vk("VK_OEM_5")},
        {']', vk("VK_OEM_6")},
        {'}', vk("VK_OEM_6")},
        {'\'', vk("VK_OEM_7")},
        {'"', vk("VK_OEM_7")},
        {'!', '1'},
        {'@', '2'},
        {'#', '3'},
        {'$', '4'},
        {'%', '5'},
        {'^', '6'},
        {'&', '7'},
        {'*', '8'},
        {'(', '9'},
        {')', '0'},
        {'q', 'Q'},
        {'Q', 'Q'},
        {'7', '7'},
    };
    std::set<char> seen;
    for (const Case& c : cases) {
        host->message_queue.clear();
        run(std::string("type:") + c.c);
        // For "!" this is 256 with '1', 258 with 33 and 257 with '1'. The key goes in the outer
        // two messages and the character itself in the middle one; no message for a shift key is
        // expected.
        std::vector<GuestMessage> expected{
            {256, c.key, 0}, {258, uint32_t(uint8_t(c.c)), 0}, {257, c.key, 0}};
        EXPECT_EQ(ring(), expected) << c.c;
        seen.insert(c.c);
    }
    // Every printable character that is not a letter or digit is in the table, and none of
    // them presses a navigation or editing key.
    for (int c = 33; c < 127; ++c) {
        if (std::isalnum(c))
            continue;
        EXPECT_TRUE(seen.contains(char(c))) << char(c);
    }
    // These are the keys that would be pressed if a character's own code were sent as the key: '.'
    // is 46, the code of VK_DELETE, '\'' is 39 (VK_RIGHT), '-' is 45 (VK_INSERT), '{' is 123
    // (VK_F12) and '$' is 36 (VK_HOME).
    for (const char* name : {"VK_DELETE", "VK_RIGHT", "VK_INSERT", "VK_F12", "VK_HOME"}) {
        for (const Case& c : cases)
            EXPECT_NE(c.key, vk(name)) << c.c;
    }
}

// A held click doesn't block. It presses the button, then puts a wait and a release in front of
// the steps that remain, so the button stays down while the program runs on. In the DOS mode both
// clicks do this; otherwise the right click does, and "click" queues its three messages at once.
TEST_F(ScriptTest, ClicksHoldTheirButtonAcrossAWait) {
    struct Case {
        const char* step;
        bool dos;
        std::deque<std::string> front;
        uint32_t slot;
        uint64_t wait_ns;
    };
    const Case cases[] = {
        {"click:10,20", true, {"wait:0.12", "release:10,20", "quit"}, 256, 120 * ms},
        {"rclick:3,4", true, {"wait:0.1", "rrelease:3,4", "quit"}, 257, 100 * ms},
        {"rclick:3,4", false, {"wait:0.1", "rrelease:3,4", "quit"}, 257, 100 * ms},
    };
    for (const Case& c : cases) {
        host->message_queue.clear();
        host->timers.pc_mode = c.dos;
        set_steps(std::string(c.step) + " quit");
        // The runner stops at the wait it just put in front.
        check();
        // The expected list names what the click put in front, but the runner has taken the wait
        // already, so the comparison starts at the second entry.
        EXPECT_EQ(host->script.steps, (std::deque<std::string>{c.front.begin() + 1, c.front.end()}))
            << c.step;
        EXPECT_EQ(host->dinput.key_states[c.slot], 128) << c.step;
        // The left click waits 120 ms and the right one 100 ms, both counted from the current
        // reading of the clock.
        EXPECT_EQ(host->script.next_step_at, fake_now_ns + c.wait_ns) << c.step;
        // 200 ms is past both waits, so the next check runs the release.
        fake_now_ns += 200 * ms;
        // The "quit" is the last entry at this point. Left in place, it would run in the same
        // check as the release and end the test process.
        host->script.steps.pop_back(); // keep "quit" from ending the test
        check();
        EXPECT_TRUE(host->script.steps.empty());
        // Up once a read has seen the press.
        mouse_buttons_state(*host);
        EXPECT_EQ(mouse_buttons_state(*host), 0u) << c.step;
        fake_now_ns += second;
    }
    host->timers.pc_mode = false;
    host->message_queue.clear();
    // Outside the DOS mode the right click also queues messages: the move, then the press with 2
    // as its second number. The release, 517, isn't in the ring yet because it stands behind the
    // 0.1 second wait. The cursor has moved to the point already.
    run("rclick:3,4");
    EXPECT_EQ(ring(), (std::vector<GuestMessage>{{512, 0, 0x00040003}, {516, 2, 0x00040003}}));
    EXPECT_EQ(host->cursor_pos.x, 3);
    EXPECT_EQ(host->cursor_pos.y, 4);
}

// In the DOS mode a key goes to the keyboard queue as two bytes with times of their own: 0x1E at
// once, and 0x9E, the same code with bit 7 set for the release, 120 ms later. 5000 has no scan
// code, so it adds nothing and the queue holds two bytes, not four.
TEST_F(ScriptTest, DosKeysBecomeScanCodesReleasedLater) {
    host->timers.pc_mode = true;
    run("key:65 key:5000");
    const auto& queue = host->pc.keyboard_queue;
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].byte, 0x1E);
    EXPECT_EQ(queue[0].due_ns, fake_now_ns);
    EXPECT_EQ(queue[1].byte, 0x9E);
    EXPECT_EQ(queue[1].due_ns, fake_now_ns + 120 * ms);
    EXPECT_TRUE(host->message_queue.empty());
}

// The first check takes the wait and stops there. One nanosecond short of 2 seconds still prints
// nothing, and exactly 2 seconds runs the step, so the due time itself counts as reached. The same
// check then takes the second wait, which holds the last peek back for another half second.
TEST_F(ScriptTest, WaitsHoldTheStepsThatFollow) {
    set_steps("wait:2 peek:400000 wait:0.5 peek:400004");
    write_u32(ctx(), 0x400000, 0xAB);
    EXPECT_EQ(check(), "");
    fake_now_ns += 2 * second - 1;
    EXPECT_EQ(check(), "");
    // The time of the last check moves on even when no step was due, so a long wait doesn't look
    // like a script that is no longer being checked.
    EXPECT_EQ(host->script.last_check_at, fake_now_ns);
    fake_now_ns += 1;
    EXPECT_EQ(check(), "peek 400000 = 0xab\n");
    fake_now_ns += second / 2;
    EXPECT_EQ(check(), "peek 400004 = 0x0\n");

    struct Case {
        const char* step;
        std::string printed;
        std::optional<uint64_t> delay; // none: the wait is refused
    };
    // No number means a wait of 0, but text that isn't a number is refused, not read as 0. The
    // upper bound lies just below 9223372037 seconds: in nanoseconds that is 9223372037000000000,
    // more than the largest signed 64-bit value, 9223372036854775807.
    const Case cases[] = {
        {"wait", "", 0},
        {"wait:", "", 0},
        {"wait:+1.5", "", 1'500'000'000},
        {"wait:1e-9", "", 1},
        {"wait:-1", "can't wait -1 seconds\n", std::nullopt},
        {"wait:nan", "can't wait nan seconds\n", std::nullopt},
        {"wait:inf", "can't wait inf seconds\n", std::nullopt},
        {"wait:9223372037", "can't wait 9223372037 seconds\n", std::nullopt},
        {"wait:soon", "can't wait soon seconds\n", std::nullopt},
        {"wait:1,5", "can't wait 1,5 seconds\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // The clock moves a second on after this value is saved. That separates a wait of 0, which
        // sets the due time to the new reading, from a refused wait, which must leave the old one.
        uint64_t before = host->script.next_step_at;
        fake_now_ns += second;
        EXPECT_EQ(run(c.step), c.printed) << c.step;
        EXPECT_EQ(host->script.next_step_at, c.delay ? fake_now_ns + *c.delay : before) << c.step;
        // An accepted wait leaves a due time in the future, up to 1.5 seconds on. It is pulled
        // back here so that the next row's step runs at once.
        host->script.next_step_at = fake_now_ns;
    }
    // A wait the clock can't hold past its reading.
    fake_now_ns = UINT64_MAX - second;
    // Here 1 second is left before the 64-bit clock value overflows. Adding 2 would wrap round to
    // a time long past and end the wait at once, so it is refused.
    EXPECT_EQ(run("wait:2"), "can't wait 2 seconds\n");
}

TEST_F(ScriptTest, EachStepReadsTheClockAgain) {
    // A clock that moves a second at every reading, as slow steps would: the wait counts from
    // the reading taken just before it, the second one.
    set_steps("peek:0 wait:1");
    host->clock.now_ns = [] {
        static uint64_t reads = 0;
        return testing::fake_now_ns + ++reads * 1'000'000'000;
    };
    check();
    // The peek takes the first reading, and the wait takes the second, at 2 seconds; its own
    // second makes 3. One reading shared by the whole check would give 2.
    EXPECT_EQ(host->script.next_step_at, fake_now_ns + 3 * second);
}

// Each row is a script and the exact text it prints, against the state set up just below. Steps
// with a wrong argument or nothing to act on print a line and the script goes on. Step names are
// matched by case, so "Quit" is unknown and doesn't end the test.
TEST_F(ScriptTest, PrintedLines) {
    struct Case {
        const char* script;
        std::string printed;
    };
    // The mask of "expect" is applied to the memory and to the wanted value: with ff, 0x12345610
    // becomes 0x10. In the row with the empty mask both sides become 0, so 99 matches.
    write_u32(ctx(), 0x4A0000, 0x12345610);
    host->cursor_pos = {5, 6};
    // 0.4375 lies exactly between two values of three decimals and prints as 0.438. The second
    // "audio" of that row prints zeros, because reading the peaks resets them.
    host->audio.sound_peak = 0.4375f;
    host->audio.music_peak = 1.0f;
    const Case cases[] = {
        {"peek:4A0000", "peek 4a0000 = 0x12345610\n"},
        {"peek:zz", "peek 0 = 0x0\n"},
        {"expect:4a0000,10,ff", "expect 4a0000 = 0x10: ok\n"},
        {"expect:+4a0000,12345610", "expect 4a0000 = 0x12345610: ok\n"},
        {"expect:4a0000,0,0", "expect 4a0000 = 0x0: ok\n"},
        // A mask that is there but malformed is 0.
        {"expect:4a0000,99,", "expect 4a0000 = 0x0: ok\n"},
        {"trigger:lt", "trigger lt at (5, 6)\n"},
        {"pad:east", "pad east at (5, 6)\n"},
        {"audio audio", "sound peak 0.438, music peak 1.000\nsound peak 0.000, music peak 0.000\n"},
        {"errors:401000 watch:x Quit wait:1", "unknown script step: errors:401000\n"
                                              "unknown script step: watch:x\n"
                                              "unknown script step: Quit\n"},
        {"press:3 slide:4,-5 line:6,7", "no dialog is open for press:3\n"
                                        "no dialog is open for slide:4,-5\n"
                                        "no dialog is open for line:6,7\n"},
        {"launcher:x alt stats answer:No", ""},
        {"menu", "the window has no menu\n"},
        {"pick:0", "nothing to pick at 0\n"},
        {"record:../x,1", "sound not saved as ./../x.wav: the name isn't a plain file name\n"},
        {"shot:a wide:b window:c", "no frame yet for a\nno wide frame for b\n"
                                   "no window drawn with OpenGL for c\n"},
    };
    for (const Case& c : cases) {
        // The row with "wait:1" leaves the due time a second ahead. Without this line the rows
        // after it would print nothing.
        host->script.next_step_at = fake_now_ns;
        EXPECT_EQ(run(c.script), c.printed) << c.script;
    }
    // "answer:No" was accepted in the table without a message, yet the answer is still yes; the
    // lower-case "no" is what changes it.
    EXPECT_TRUE(host->script.answer_yes);
    EXPECT_TRUE(host->menu_requested);
    run("answer:no");
    EXPECT_FALSE(host->script.answer_yes);
}

// With two dialogs open, the actions go to the one opened last and the first gets none. They are
// queued here, not carried out, so the order of the steps can be read back from the list.
TEST_F(ScriptTest, DialogStepsQueueTheirActions) {
    host->open_dialogs.emplace_back();
    host->open_dialogs.emplace_back();
    EXPECT_EQ(run("press:3f,x slide:40,-5 slide:41 line:7,+12 line:8,-1 press:"), "");
    const auto& actions = host->open_dialogs.back().actions;
    struct Expected {
        uint32_t kind;
        uint32_t id;
        uint64_t value;
    };
    // Control numbers of "press" and "slide" are hexadecimal, so 3f is 0x3F, while the value of
    // "line" is decimal. A slide may be negative and is sign-extended to 64 bits, so -5 is stored
    // as 0xFFFFFFFFFFFFFFFB. A missing value, a missing number and the -1 of "line" become 0.
    const Expected expected[] = {{0, 0x3F, 0}, {1, 0x40, uint64_t(int64_t(-5))},
                                 {1, 0x41, 0}, {2, 7, 12},
                                 {2, 8, 0},    {0, 0, 0}};
    ASSERT_EQ(actions.size(), std::size(expected));
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].kind, expected[i].kind) << i;
        EXPECT_EQ(actions[i].control_id, expected[i].id) << i;
        EXPECT_EQ(actions[i].value, expected[i].value) << i;
    }
    EXPECT_TRUE(host->open_dialogs.front().actions.empty());
}

// Finite values are limited to the range from -1 to 1, but values that aren't finite become 0
// instead of a full push. 1e40 is too large for a 32-bit float, so it counts as infinite and gives
// 0, not 1. A missing or malformed second number is 0.
TEST_F(ScriptTest, SticksTakeOnlyFiniteValuesWithinReach) {
    struct Case {
        const char* step;
        float x;
        float y;
    };
    const Case cases[] = {
        {"stick:0.5,-0.25", 0.5f, -0.25f}, {"stick:nan,0", 0.0f, 0.0f},
        {"stick:inf,-inf", 0.0f, 0.0f},    {"stick:5,-7", 1.0f, -1.0f},
        {"stick:1e40,x", 0.0f, 0.0f},      {"stick:0.75", 0.75f, 0.0f},
    };
    for (const Case& c : cases) {
        run(c.step);
        EXPECT_EQ(host->input.gamepad_axes[0], c.x) << c.step;
        EXPECT_EQ(host->input.gamepad_axes[1], c.y) << c.step;
    }
}

TEST_F(ScriptTest, MenusPrintAndPick) {
    // The window's menu is a handle, and its items are looked up under the same number in the menu
    // table, so both must be set.
    host->main_menu = 0x200;
    MenuItem file{.text = "File"};
    file.submenu = {
        MenuItem{.text = "New", .id = 0x101},
        MenuItem{.separator = true},
        MenuItem{.text = "Say \"hi\"\\\t", .id = 0x103, .greyed = true, .ticked = true},
        MenuItem{.text = "Quit", .id = 0x104, .ticked = true},
    };
    host->user32.menus[0x200] = {file, MenuItem{.text = "Help", .id = 0x9C4}};
    // The number before the text is the item's position among its neighbours, the one after it its
    // command in hexadecimal. A separator takes a position too, so "Quit" is 3, and nested items
    // are indented. Quotes, backslashes and tabs are escaped to keep each item on one line.
    EXPECT_EQ(run("menu"), "menu 0 \"File\" 0\n"
                           "menu   0 \"New\" 101\n"
                           "menu   1 line\n"
                           "menu   2 \"Say \\\"hi\\\"\\\\\\t\" 103 greyed ticked\n"
                           "menu   3 \"Quit\" 104 ticked\n"
                           "menu 1 \"Help\" 9c4\n");
    struct Case {
        const char* step;
        std::string printed;
        std::optional<uint32_t> command;
    };
    // A path gives one position for each level. It is refused when it ends at a submenu (0), a
    // separator (0,1) or a greyed item (0,2), runs past the end (0,4), goes below an item that has
    // no submenu (1,0), or holds something that isn't a number.
    const Case cases[] = {
        {"pick:0,3", "picked Quit (104)\n", 0x104},
        {"pick:1", "picked Help (9c4)\n", 0x9C4},
        {"pick:0", "nothing to pick at 0\n", std::nullopt},
        {"pick:0,1", "nothing to pick at 0,1\n", std::nullopt},
        {"pick:0,2", "nothing to pick at 0,2\n", std::nullopt},
        {"pick:0,4", "nothing to pick at 0,4\n", std::nullopt},
        {"pick:1,0", "nothing to pick at 1,0\n", std::nullopt},
        {"pick:x,3", "nothing to pick at x,3\n", std::nullopt},
        {"pick:", "nothing to pick at \n", std::nullopt},
    };
    for (const Case& c : cases) {
        host->message_queue.clear();
        EXPECT_EQ(run(c.step), c.printed) << c.step;
        if (c.command)
            EXPECT_EQ(ring(), (std::vector<GuestMessage>{{273, *c.command, 0}})) << c.step;
        else
            EXPECT_TRUE(ring().empty()) << c.step;
    }
    // The flag is cleared first, so that "command" alone must set it, without the help of the
    // picks above.
    host->menu_command_chosen = false;
    run("command:5");
    EXPECT_TRUE(host->menu_command_chosen);
}

TEST_F(ScriptTest, HitsListTheCountedRoutinesAboveTheBase) {
    // A count from before the profiling starts. "profile" must drop it as well as install the
    // hook, or old calls would be mixed into the new list.
    ctx().entry_counts = {{0x1, 9}};
    run("profile");
    EXPECT_TRUE(ctx().entry_hook);
    EXPECT_TRUE(ctx().entry_counts.empty());
    ctx().entry_counts = {
        {0x401000, 3}, {0x400010, 12}, {0x1000000, 1}, {0xFFFFFFFF, 2}, {0x12345678, 4}};
    // An address is listed when it lies less than 0x1000000 above the base, and it is printed as
    // its distance from the base plus 0x400000. With no argument the base is 0: 0x400010 prints as
    // 800010, and 0x1000000 is just out of range.
    EXPECT_EQ(run("hits"), "hit 800010 12\nhit 801000 3\n");
    EXPECT_FALSE(ctx().entry_hook);
    EXPECT_EQ(run("hits:1000000"), "hit 400000 1\n");
    EXPECT_EQ(run("hits:ff000000"), "hit 13fffff 2\n");
    EXPECT_EQ(run("hits:12345678"), "hit 400000 4\n");
}

TEST_F(ScriptTest, StackListsCodeAddressesOfTheRelease) {
    host->modules.push_back(HostModule{.name = "game", .base = 0x1000000});
    ctx().esp = 0x00500000;
    // Values on both sides of each limit, relative to the module's base of 0x1000000. Code starts
    // at 0x1001000 and ends at 0x109E3FF, or at 0x11FFFFF in the DOS mode, so the first and last
    // words are never listed.
    const uint32_t words[] = {0x1000FFF, 0x1001000, 0x109E3FF, 0x109E400, 0x11FFFFF, 0x1200000};
    for (uint32_t i = 0; i < std::size(words); ++i)
        write_u32(ctx(), ctx().esp + 4 * i, words[i]);
    // The scan covers 256 words from the stack pointer. The word at index 255 is found, and the
    // next one, a code address too, must not be.
    write_u32(ctx(), ctx().esp + 4 * 255, 0x1002000);
    write_u32(ctx(), ctx().esp + 4 * 256, 0x1003000);
    EXPECT_EQ(run("stack"), "stack 1001000 109e3ff 1002000\n");
    host->timers.pc_mode = true;
    EXPECT_EQ(run("stack"), "stack 1001000 109e3ff 109e400 11fffff 1002000\n");
    ctx().esp = 0x00600000;
    // The stack here holds no code address. The line is still printed, with the space after its
    // name.
    EXPECT_EQ(run("stack"), "stack \n");
}

TEST_F(ScriptTest, EndingStepsExitWithTheirCode) {
    write_u32(ctx(), 0x4A0000, 0x1234);
    struct Case {
        const char* steps;
        int code;
        std::string output;
    };
    // Code 0 is for the two ways to quit and 3 for a failed check. The first step that ends the
    // run stops the rest, so "peek:0" prints nothing. "changed" asks for 20% unless told
    // otherwise. A limit that isn't a number can't be met, so it fails even though nothing is
    // compared with it.
    const Case cases[] = {
        {"peek:4a0000 quit peek:0", 0, "peek 4a0000 = 0x1234\nthe script ended the run\n"},
        {"menu-quit", 0, "the player quit from the menu\n"},
        {"expect:4a0000,34,ff expect:4a0000,1235 quit", 3,
         "expect 4a0000 = 0x34: ok\nexpect failed: 4a0000 holds 0x1234, not 0x1235\n"},
        {"expect:4a0000,3434,ff00", 3, "expect failed: 4a0000 holds 0x1200, not 0x3434\n"},
        {"changed:x", 3, "expect failed: only 0.0% of the screen changed from x, not 20%\n"},
        {"changed:x,0 changed:y,0.5 quit", 3,
         "changed 0.0% from x: ok\n"
         "expect failed: only 0.0% of the screen changed from y, not 0.5%\n"},
        {"changed:x,nan", 3, "expect failed: only 0.0% of the screen changed from x, not NaN%\n"},
    };
    // In a child whose standard output is a pipe, as under CI.
    for (const Case& c : cases) {
        // These steps end the process, so each row runs in a child, and the parent looks at its
        // exit code and output.
        ChildResult result = run_in_child([&] {
            set_steps(c.steps);
            run_script(ctx());
            // Reached when no step ended the process; the row then fails on its exit code or its
            // output.
            return std::string("the run went on");
        });
        EXPECT_TRUE(result.exited_with(c.code)) << c.steps << ": " << result.status;
        EXPECT_EQ(result.output, c.output) << c.steps;
    }
}

TEST_F(ScriptTest, FrameRatesNeverDivideByNothingOrWrap) {
    set_steps("fps");
    host->ddraw.frame_counter = 30;
    // 30 frames have been counted but the clock hasn't moved, so the rate is given as 0 instead of
    // a division by no time.
    EXPECT_EQ(check(), "0.0 frames a second\n0% asleep, 0% putting frames on screen\n");

    fake_now_ns += 2 * second;
    host->ddraw.frame_counter = 150;
    host->slept_seconds = 0.5;
    host->presenting_seconds = 0.25;
    host->glide.emplace();
    host->glide->swap_count = 10;
    host->glide->draw_seconds = 1.0;
    host->glide->lfb_seconds = 0.1;
    host->glide->lfb_locks = 13;
    host->glide->longest_swap = 0.0335;
    host->script.frame_intervals = {16.0f, 17.5f, 15.0f, 40.0f};
    set_steps("fps");
    // Both counters add up: 150 and 10 make 160 frames, less the 30 seen before is 130, over 2
    // seconds 65. 13 locks over 130 frames are 0.1. The shares are parts of the 2 seconds, and
    // 12.5% prints as 12. The intervals sort to 15, 16, 17.5 and 40, and the four picks fall on
    // indices 1, 0, 2 and 2.
    EXPECT_EQ(check(), "65.0 frames a second\n"
                       "50% of the time drawing, 5% on 2D, 0.1 2D locks a frame\n"
                       "longest frame 34 ms\n"
                       "25% asleep, 12% putting frames on screen\n"
                       "frames shown 16.0 ms apart in the middle, 10% to 90% 15.0 to 17.5, "
                       "1% 17.5, longest 40.0\n");
    // Each report starts a new period: the times, the locks and the intervals go back to nothing,
    // and the frame total is kept as the base of the next difference.
    EXPECT_EQ(host->glide->draw_seconds, 0.0);
    EXPECT_EQ(host->glide->lfb_locks, 0.0);
    EXPECT_EQ(host->glide->longest_swap, 0.0);
    EXPECT_EQ(host->slept_seconds, 0.0);
    EXPECT_TRUE(host->script.frame_intervals.empty());
    EXPECT_EQ(host->script.fps_frames, 160u);

    // A reopened Glide counts its swaps from 0 again: no frames, not 2^64 of them.
    fake_now_ns += second;
    host->glide->swap_count = 0;
    host->glide->lfb_locks = 4;
    set_steps("fps");
    // The total is now 150, below the 160 remembered, and an unsigned difference would wrap. With
    // no frames the 4 locks are divided by 1, which gives 4.0.
    EXPECT_EQ(check(), "0.0 frames a second\n"
                       "0% of the time drawing, 0% on 2D, 4.0 2D locks a frame\n"
                       "longest frame 0 ms\n"
                       "0% asleep, 0% putting frames on screen\n");
}

// Asks a Python script for the expected text, so these tests need Python 3 at this path. The
// arguments go through the shell unquoted.
std::string oracle(const std::string& arguments) {
    return run_command("/usr/bin/python3 " SCRIPT_ORACLE " " + arguments);
}

// Python works out the indices for each list size and the step must take the same ones. The
// largest value has no index from Python; it must simply be the last, n - 1.
TEST_F(ScriptTest, PercentilesTakeTheIndicesOfFloat32Products) {
    const std::vector<uint32_t> counts{1, 2, 3, 10, 11, 21, 101, 1001, 4097, 65535, 65536};
    std::string arguments = "percentiles";
    for (uint32_t n : counts)
        arguments += " " + std::to_string(n);
    std::vector<std::string> expected = lines_of(oracle(arguments));
    ASSERT_EQ(expected.size(), counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        uint32_t n = counts[i];
        // The intervals are their own indices, shuffled: the line shows which were taken.
        std::vector<float> intervals(n);
        for (uint32_t k = 0; k < n; ++k)
            intervals[k] = float(k);
        // The step has to sort for itself, so the values arrive in disorder. The seed is the size,
        // which makes a failure repeat in the next run.
        std::shuffle(intervals.begin(), intervals.end(), std::mt19937(n));
        // "fps" empties the intervals when it prints them, so the list is filled again for every
        // size.
        host->script.frame_intervals = intervals;
        set_steps("fps");
        std::vector<std::string> printed = lines_of(check());
        ASSERT_FALSE(printed.empty());
        std::istringstream in(expected[i]);
        // The line starts with the size itself, which is read to get past it and isn't compared.
        uint32_t count, middle, low, high, one;
        in >> count >> middle >> low >> high >> one;
        EXPECT_EQ(printed.back(),
                  fmt::format("frames shown {}.0 ms apart in the middle, 10% to 90% {}.0 to {}.0, "
                              "1% {}.0, longest {}.0",
                              middle, low, high, one, n - 1))
            << n;
    }
}

// The fixed values are the awkward ones: both zeros, exact halves such as 2.5 and 0.125, values
// that switch to an exponent, the smallest and the largest double. Random ones follow, from a
// fixed seed, so each run tests the same numbers.
TEST(ScriptPrinting, FloatsPrintAsPythonFormatsThem) {
    std::vector<double> values{0.0,       -0.0,
                               20.0,      0.5,
                               0.05,      0.25,
                               0.125,     2.5,
                               3.5,       0.0005,
                               1.0005,    1e20,
                               1e-7,      5e-324,
                               1e300,     -12.75,
                               123.456,   0.1 + 0.2,
                               1.0 / 3.0, 99.95,
                               0.45,      1.7976931348623157e308,
                               65535.5};
    std::mt19937_64 random(29);
    for (int i = 0; i < 300; ++i) {
        // Random bits reach the whole range of exponents, which random decimals wouldn't. Some
        // patterns are infinite or not a number and are left out.
        uint64_t bits = random();
        double value = std::bit_cast<double>(bits);
        if (std::isfinite(value))
            values.push_back(value);
        // Up to three decimals below 100, the kind of value where rounding to 0 or 1 decimals
        // often falls close to a half.
        values.push_back(double(random() % 100000) / 1000.0);
    }
    // The process number in the name keeps test runs at the same time from overwriting each
    // other's file.
    auto path = std::filesystem::temp_directory_path() /
                ("script_floats_" + std::to_string(::getpid()) + ".txt");
    {
        // The stream lives in its own block so that it is flushed and closed before Python opens
        // the file. The values are written as their bits, because decimal text would depend on the
        // very printing under test.
        std::ofstream out(path);
        for (double value : values)
            out << fmt::format("{:016x}\n", std::bit_cast<uint64_t>(value));
    }
    std::vector<std::string> expected = lines_of(oracle("floats " + path.string()));
    std::filesystem::remove(path);
    ASSERT_EQ(expected.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        double v = values[i];
        EXPECT_EQ(fmt::format("{} {} {} {}", plain_float(v), fixed_float(v, 0), fixed_float(v, 1),
                              fixed_float(v, 3)),
                  expected[i])
            << fmt::format("{:016x}", std::bit_cast<uint64_t>(v));
    }
}

// The text is split at the first comma and each half is read on its own, so one bad half gives 0
// and leaves the other. In "1,2,3" the second half is "2,3", which isn't a number. One plus sign
// is allowed, but no minus, space or 0x, and 4294967296 is 0 because it doesn't fit in 32 bits.
TEST(ScriptNumbers, XyTakesTwoUnsignedDecimals) {
    struct Case {
        const char* text;
        uint32_t x;
        uint32_t y;
    };
    const Case cases[] = {
        {"10,20", 10, 20},      {"7", 7, 0},    {"", 0, 0},       {",5", 0, 5},
        {"+3,+4", 3, 4},        {"-3,4", 0, 4}, {"1,2,3", 1, 0},  {"4294967295,1", 4294967295u, 1},
        {"4294967296,1", 0, 1}, {" 1,2", 0, 2}, {"0x10,1", 0, 1}, {"++1,1", 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_xy(c.text), std::make_pair(c.x, c.y)) << c.text;
}

// The rule looks for a slash, a backslash or a colon and nothing else. That is why "..", ".hidden"
// and even the empty name pass: without a separator, they can't lead into another folder.
TEST(ScriptNumbers, PlainFileNamesStayInTheirFolder) {
    for (const char* name : {"", "a", "shot 1", "..", ".hidden", "x.y"})
        EXPECT_TRUE(is_plain_file_name(name)) << name;
    for (const char* name : {"../x", "a/b", "a\\b", "c:x", "/abs", ":"})
        EXPECT_FALSE(is_plain_file_name(name)) << name;
}

} // namespace
} // namespace recomp
