// The structures the window functions read and write, and the numbers they answer to, against
// the mingw-w64 headers compiled for 32-bit Windows.
#include "layout_values.h"
#include "window_fixture.h"

namespace recomp {
namespace {

using testing::fake_now_ns;
using testing::Probe;
using testing::probe;

class Layouts : public testing::WindowTest {};

TEST(LayoutProbe, GivesEveryValue) {
    // The object's data section may be padded behind the values.
    EXPECT_GE(testing::probe_values().size(), static_cast<std::size_t>(Probe::count));
}

// The host's own wm_ constants are compared with the values the Windows headers give. A wrong one
// would send guest code a different message from the one meant.
TEST(LayoutProbe, MessageNumbersAreTheSystemsOwn) {
    const std::pair<Probe, uint32_t> numbers[] = {
        {Probe::wm_create, wm_create},
        {Probe::wm_destroy, wm_destroy},
        {Probe::wm_activate, wm_activate},
        {Probe::wm_setfocus, wm_setfocus},
        {Probe::wm_paint, wm_paint},
        {Probe::wm_quit, wm_quit},
        {Probe::wm_showwindow, wm_showwindow},
        {Probe::wm_activateapp, wm_activateapp},
        {Probe::wm_ncdestroy, wm_ncdestroy},
        {Probe::wm_keydown, wm_keydown},
        {Probe::wm_keyup, wm_keyup},
        {Probe::wm_char, wm_char},
        {Probe::wm_syskeydown, wm_syskeydown},
        {Probe::wm_command, wm_command},
        {Probe::wm_timer, wm_timer},
        {Probe::wm_mousemove, wm_mousemove},
        {Probe::wm_lbuttondown, wm_lbuttondown},
        {Probe::wm_lbuttonup, wm_lbuttonup},
        {Probe::wm_rbuttondown, wm_rbuttondown},
        {Probe::wm_rbuttonup, wm_rbuttonup},
    };
    for (auto [which, value] : numbers)
        EXPECT_EQ(probe(which), value) << static_cast<int>(which);
    EXPECT_EQ(probe(Probe::msg_size), msg_size);
    // The host may set aside more room than the real structure needs, but never less, hence the
    // one-sided comparison.
    EXPECT_LE(probe(Probe::createstruct_size), create_struct_size);
    EXPECT_EQ(probe(Probe::paintstruct_size), 64u);
}

TEST_F(Layouts, FetchFillsTheMsgAndNothingBehindIt) {
    uint32_t window = open_window();
    host->cursor_pos = {12, 34};
    fake_now_ns += 7 * ms;
    // The 0xAA pattern covers more than a MSG, so the bytes behind the structure show whether the
    // fetch wrote too far.
    fill_guest(ctx(), msg, 0xAA, 64);
    queue_message(*host, wm_keydown, 0x41, 0x1E0001);
    EXPECT_EQ(user32("PeekMessageA", {msg, 0, 0, 0, probe(Probe::pm_remove)}), 1u);
    struct Field {
        Probe offset;
        uint32_t value;
    };
    // The seven milliseconds added to the fake clock come back in the time field, and the point is
    // the cursor position set above.
    const Field fields[] = {
        {Probe::msg_hwnd, window}, {Probe::msg_message, wm_keydown},
        {Probe::msg_wparam, 0x41}, {Probe::msg_lparam, 0x1E0001},
        {Probe::msg_time, 7},      {Probe::msg_pt_x, 12},
        {Probe::msg_pt_y, 34},
    };
    for (const auto& field : fields)
        EXPECT_EQ(read_u32(ctx(), msg + probe(field.offset)), field.value);
    for (uint32_t at = probe(Probe::msg_size); at < 64; ++at)
        EXPECT_EQ(read_u8(ctx(), msg + at), 0xAA) << at;
    EXPECT_TRUE(host->message_queue.empty());

    // The first fetch removed its message and left the queue empty. With pm_noremove the message
    // is handed over but must stay queued.
    queue_message(*host, wm_paint, 0, 0);
    EXPECT_EQ(user32("PeekMessageA", {msg, 0, 0, 0, probe(Probe::pm_noremove)}), 1u);
    EXPECT_EQ(host->message_queue.size(), 1u);
}

TEST_F(Layouts, RegisterClassTakesTheProcedureOfTheClass) {
    // With the rest of the structure filled with 0xCC, a procedure read from a wrong offset could
    // not come out as 0x00456789.
    fill_guest(ctx(), scratch, 0xCC, 40);
    write_u32(ctx(), scratch + probe(Probe::wndclass_procedure), 0x00456789);
    EXPECT_EQ(user32("RegisterClassA", {scratch}), 1u);
    EXPECT_EQ(host->window_procedure, 0x00456789u);
}

// The memory is dirtied first, so zeros in the structure can only come from the window's creation.
// The hook has to be in place before open_window, since wm_create arrives during that call, and it
// copies the bytes while the message is being handled. If the message never came, `seen` would
// stay empty and the comparison would fail.
TEST_F(Layouts, CreateHandsTheProcedureAZeroedCreateStruct) {
    fill_guest(ctx(), create_struct_address, 0xEE, 0x100);
    std::vector<uint8_t> seen;
    testing::procedure_hook = [&](CpuContext& context, uint32_t message, uint32_t,
                                  uint32_t lparam) {
        if (message != wm_create)
            return;
        for (uint32_t at = 0; at < probe(Probe::createstruct_size); ++at)
            seen.push_back(read_u8(context, lparam + at));
    };
    open_window();
    EXPECT_EQ(seen, std::vector<uint8_t>(probe(Probe::createstruct_size), 0));
    // The first byte behind the host's own size for the structure must keep its pattern.
    EXPECT_EQ(read_u8(ctx(), create_struct_address + create_struct_size), 0xEE);
}

TEST_F(Layouts, PaintStructRectAndPoint) {
    fill_guest(ctx(), scratch, 0xAA, 0x200);
    EXPECT_EQ(user32("BeginPaint", {0, scratch}), 32u);
    // Reads four bytes past the structure: offsets 0 to 63 must be cleared and 64 to 67 must still
    // hold the pattern.
    for (uint32_t at = 0; at < probe(Probe::paintstruct_size) + 4; ++at)
        EXPECT_EQ(read_u8(ctx(), scratch + at), at < probe(Probe::paintstruct_size) ? 0 : 0xAA);
    EXPECT_EQ(read_u32(ctx(), scratch + probe(Probe::paintstruct_hdc)), 0u);

    // Reads each side at the offset the Windows headers give, so a handler that stored the sides
    // in another order would be caught.
    auto rect_at = [&](uint32_t address) {
        return std::array{read_u32(ctx(), address + probe(Probe::rect_left)),
                          read_u32(ctx(), address + probe(Probe::rect_top)),
                          read_u32(ctx(), address + probe(Probe::rect_right)),
                          read_u32(ctx(), address + probe(Probe::rect_bottom))};
    };
    const std::array<uint32_t, 4> screen{0, 0, 640, 480};
    EXPECT_EQ(user32("GetWindowRect", {0x12345, scratch + 0x100}), 1u);
    EXPECT_EQ(rect_at(scratch + 0x100), screen);
    EXPECT_EQ(user32("GetClipCursor", {scratch + 0x120}), 1u);
    EXPECT_EQ(rect_at(scratch + 0x120), screen);
    // 0xFFFFFFFD is -3 as a signed coordinate. It is stored unchanged, although that puts the
    // right side left of the left one.
    EXPECT_EQ(user32("SetRect", {scratch + 0x140, 1, 2, 0xFFFFFFFD, 4}), 1u);
    EXPECT_EQ(rect_at(scratch + 0x140), (std::array<uint32_t, 4>{1, 2, 0xFFFFFFFD, 4}));
    EXPECT_EQ(read_u8(ctx(), scratch + 0x140 + probe(Probe::rect_size)), 0xAA);

    // The position is kept on the screen: x 700 becomes 639, the last of 640 columns, while y 100
    // is within range and stays.
    EXPECT_EQ(user32("SetCursorPos", {700, 100}), 1u);
    EXPECT_EQ(user32("GetCursorPos", {scratch + 0x160}), 1u);
    EXPECT_EQ(read_u32(ctx(), scratch + 0x160 + probe(Probe::point_x)), 639u);
    EXPECT_EQ(read_u32(ctx(), scratch + 0x160 + probe(Probe::point_y)), 100u);
    EXPECT_EQ(read_u8(ctx(), scratch + 0x160 + probe(Probe::point_size)), 0xAA);
}

TEST_F(Layouts, TheScreenIsOne640By480SixteenBitPlane) {
    struct Case {
        std::string_view dll, name;
        uint32_t index;
        uint32_t answer;
    };
    // Besides the known indexes, each function is asked for one it has no value for, and the
    // answer is 0. GetSystemMetrics is also tried with 0xFFFFFFFF.
    const Case cases[] = {
        {"user32.dll", "GetSystemMetrics", probe(Probe::sm_cxscreen), 640},
        {"user32.dll", "GetSystemMetrics", probe(Probe::sm_cyscreen), 480},
        {"user32.dll", "GetSystemMetrics", 2, 0},
        {"user32.dll", "GetSystemMetrics", 0xFFFFFFFF, 0},
        {"gdi32.dll", "GetDeviceCaps", probe(Probe::bitspixel), 16},
        {"gdi32.dll", "GetDeviceCaps", probe(Probe::planes), 1},
        {"gdi32.dll", "GetDeviceCaps", 8, 0},
    };
    for (const auto& c : cases) {
        // GetDeviceCaps takes a device context before the index, so 36 fills that place.
        uint32_t answer = c.name == "GetDeviceCaps" ? call_in(c.dll, c.name, {36, c.index})
                                                    : call_in(c.dll, c.name, {c.index});
        EXPECT_EQ(answer, c.answer) << c.name << " " << c.index;
    }
}

TEST_F(Layouts, MessageBoxPrintsCaptionThenTextAndAnswersOk) {
    // The text is in the guest's single-byte encoding, where 0xE9 is an accented e. The output is
    // UTF-8, so that one byte is printed as the two bytes 0xC3 0xA9.
    put_text(scratch, "Caf\xe9 closed");
    put_text(scratch + 0x40, "Notice");
    std::string out;
    out = testing::captured_stdout([&] {
        // MessageBoxA takes the text before the caption, the reverse of the order in which they
        // are printed.
        EXPECT_EQ(user32("MessageBoxA", {0, scratch, scratch + 0x40, 0x24}), probe(Probe::idok));
    });
    EXPECT_EQ(out, "message box: Notice: Caf\xc3\xa9 closed\n");
}

} // namespace
} // namespace recomp
