// The INT 33h mouse driver over the guest cursor, and its user handler.
#include "runtime/host/pc/pc_fixture.h"

#include "host/dinput/dinput.h"
#include "host/dos/mouse.h"

#include <array>
#include <fmt/format.h>
#include <optional>
#include <tuple>

namespace recomp {
namespace {

using testing::captured_stdout;

// Drives the INT 33h services and the user handler on a simulated host whose cursor the tests
// place by hand. Requests travel through the guest registers into dos_mouse_interrupt, while
// handler calls come from mouse_handler_step with given buttons or from call_mouse_handler, which
// takes them from the host's input. The handler's guest address is bound to a host function that
// logs its entry state, so results are read from the registers, from host->dos_mouse and from that
// log. A handler must be installed before a step can reach it, and the first step of a test counts
// as a move, so several tests spend one before they measure.
constexpr uint32_t mouse_handler_address = 0x00405000;

// The state at handler entry. frame holds the two dwords at esp, the return offset and then the
// code selector, which is what a far return consumes.
struct HandlerCall {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint8_t df, interrupts_off;
    uint32_t frame[2];
};
// Shared by all the tests here and cleared in SetUp. step() compares its size before and after to
// tell whether the handler ran.
std::vector<HandlerCall> calls;

// A handler as the game's: it reads its registers, uses the x87 and returns with RETF.
void mouse_handler(CpuContext& context) {
    // The copy has to come first, because the lines below destroy the registers it records.
    calls.push_back({context.eax,
                     context.ebx,
                     context.ecx,
                     context.edx,
                     context.esi,
                     context.edi,
                     context.df,
                     context.interrupts_off,
                     {read_u32(context, context.esp), read_u32(context, context.esp + 4)}});
    // Every general register but esp is overwritten, and flags, x87 stack and control word are
    // left changed too. The test of the interrupted state can then pass only if the caller
    // restores them all.
    context.eax = context.ebx = context.ecx = context.edx = 0;
    context.esi = context.edi = context.ebp = 0;
    context.cf = context.zf = 1;
    fpu_push(context, 3.0);
    context.fpu_control = 0x0F7F;
    // The far return takes the offset into return_target and then skips the 4-byte selector slot,
    // 8 bytes in all.
    context.return_target = pop32(context);
    context.esp += 4;
}

class MouseTest : public testing::PcTest {
protected:
    void SetUp() override {
        PcTest::SetUp();
        calls.clear();
        ctx().functions.insert(mouse_handler_address, mouse_handler);
    }

    // INT 33h with AX, CX and DX; answers whether it was served.
    bool mouse(uint16_t ax, int32_t cx = 0, int32_t dx = 0) {
        // eax is replaced whole but ecx and edx only in their low words, so a test can fill their
        // high halves beforehand and see whether a service keeps them. Negative arguments wrap to
        // 16 bits: -5 is sent as 0xFFFB.
        ctx().eax = ax;
        set_low_word(ctx().ecx, static_cast<uint16_t>(cx));
        set_low_word(ctx().edx, static_cast<uint16_t>(dx));
        return dos_mouse_interrupt(ctx());
    }

    void at(int32_t x, int32_t y) { host->cursor_pos = {x, y}; }

    // The casts to int16_t bring back the sign: a driver position of -100 is 0xFF9C in cx.
    std::pair<int16_t, int16_t> position() {
        mouse(0x03);
        return {static_cast<int16_t>(ctx().ecx), static_cast<int16_t>(ctx().edx)};
    }

    // Sets the registers itself because mouse() passes just the low word of edx, and the handler's
    // address needs more than 16 bits.
    void install_handler(uint16_t mask) {
        ctx().ecx = mask;
        ctx().edx = mouse_handler_address;
        ctx().eax = 0x0C;
        dos_mouse_interrupt(ctx());
    }

    // The events of a handler step, or none when the handler wasn't called.
    std::optional<uint32_t> step(int32_t x, int32_t y, uint32_t buttons) {
        at(x, y);
        size_t before = calls.size();
        mouse_handler_step(ctx(), buttons);
        if (calls.size() == before)
            return std::nullopt;
        // The logged entry value is needed here, since the live eax is restored once the handler
        // has returned.
        return calls.back().eax;
    }
};

TEST_F(MouseTest, DriverPositionScalesTheCursorIntoTheRanges) {
    struct Case {
        int32_t x_min, x_max, y_min, y_max;
        int32_t cursor_x, cursor_y;
        int16_t x, y;
    };
    const Case cases[] = {
        {0, 639, 0, 479, 0, 0, 0, 0},
        {0, 639, 0, 479, 320, 240, 320, 240},
        {0, 639, 0, 479, 638, 478, 638, 478},
        {0, 639, 0, 479, 639, 479, 639, 479},
        {0, 319, 0, 199, 639, 479, 319, 199},
        {0, 319, 0, 199, 320, 240, 160, 100},
        {0, 319, 0, 199, 638, 478, 319, 199}, // the next-to-last pixel gives the end too
        {0, 319, 0, 199, 637, 477, 318, 198},
        {-100, 100, 10, 10, 0, 0, -100, 10},
        {-100, 100, 10, 10, 320, 240, 0, 10},
        {0, 639, 0, 479, -5, 900, 0, 479}, // a cursor outside the screen is clamped
    };
    for (const Case& c : cases) {
        mouse(0x07, c.x_min, c.x_max);
        mouse(0x08, c.y_min, c.y_max);
        at(c.cursor_x, c.cursor_y);
        EXPECT_EQ(position(), std::pair(c.x, c.y))
            << fmt::format("({}, {}) in {}..{} x {}..{}", c.cursor_x, c.cursor_y, c.x_min, c.x_max,
                           c.y_min, c.y_max);
    }
}

// The reverse scaling, after the point is clamped to the ranges. 5000 in 0..319 becomes 319, then
// 319 * 640 / 320 = 638; down, 199 * 480 / 200 = 477.6 is cut to 477.
TEST_F(MouseTest, SetPositionMovesTheCursorToTheDriverPoint) {
    struct Case {
        int32_t x_max, y_max;
        int32_t cx, dx;
        int32_t cursor_x, cursor_y;
    };
    const Case cases[] = {
        {639, 479, 100, 200, 100, 200}, {639, 479, -5, -5, 0, 0},
        {639, 479, 700, 600, 639, 479}, {319, 199, 160, 100, 320, 240},
        {319, 199, 319, 199, 638, 477}, {319, 199, 5000, 5000, 638, 477},
    };
    for (const Case& c : cases) {
        mouse(0x07, 0, c.x_max);
        mouse(0x08, 0, c.y_max);
        mouse(0x04, c.cx, c.dx);
        EXPECT_EQ(std::pair(host->cursor_pos.x, host->cursor_pos.y),
                  std::pair(c.cursor_x, c.cursor_y))
            << c.cx << ", " << c.dx << " in 0.." << c.x_max;
    }
    // What 04h put there reads back through 03h.
    mouse(0x07, 0, 319);
    // 77 becomes pixel 154, and 154 * 320 / 640 is 77 again.
    mouse(0x04, 77, 50);
    EXPECT_EQ(position().first, 77);
}

// Limits are signed words put in order after widening. -40 travels as 0xFFD8 and would sort above
// 300 if it were taken as unsigned.
TEST_F(MouseTest, RangesTakeTheirLimitsInEitherOrder) {
    mouse(0x07, 600, 20);
    mouse(0x08, 300, -40);
    EXPECT_EQ(host->dos_mouse.x_min, 20);
    EXPECT_EQ(host->dos_mouse.x_max, 600);
    EXPECT_EQ(host->dos_mouse.y_min, -40);
    EXPECT_EQ(host->dos_mouse.y_max, 300);
}

// The first call has no earlier point, so it answers 0 and sets the base for the next one. With
// the starting ratios of 8 and 16 mickeys per 8 pixels, 10 pixels across count 10 and 10 pixels
// down count 20.
TEST_F(MouseTest, MotionCountersAnswerMickeysSinceTheLastCall) {
    at(100, 100);
    mouse(0x0B);
    EXPECT_EQ(low_word(ctx().ecx), 0);
    EXPECT_EQ(low_word(ctx().edx), 0);
    at(110, 100);
    mouse(0x0B);
    EXPECT_EQ(low_word(ctx().ecx), 10);
    at(110, 110);
    mouse(0x0B);
    EXPECT_EQ(low_word(ctx().ecx), 0);
    EXPECT_EQ(low_word(ctx().edx), 20);
    at(107, 110);
    mouse(0x0B);
    EXPECT_EQ(low_word(ctx().ecx), 0xFFFD);

    // Divided toward zero: 3 pixels at 5 mickeys per 8 are 1, either way.
    mouse(0x0F, 5, 0);
    // A ratio below 1 is stored as 1, both for the 0 sent here and for the -3 sent further down.
    EXPECT_EQ(host->dos_mouse.mickeys_x, 5);
    EXPECT_EQ(host->dos_mouse.mickeys_y, 1);
    at(110, 110);
    mouse(0x0B);
    EXPECT_EQ(low_word(ctx().ecx), 1);
    at(107, 110);
    mouse(0x0B);
    // -3 * 5 / 8 is -1.875, cut to -1; rounding down would give 0xFFFE.
    EXPECT_EQ(low_word(ctx().ecx), 0xFFFF);
    mouse(0x0F, -3, 7);
    EXPECT_EQ(host->dos_mouse.mickeys_x, 1);
    EXPECT_EQ(host->dos_mouse.mickeys_y, 7);
}

TEST_F(MouseTest, ResetAnswersPresenceAndKeepsTheHandlersAddressAndMask) {
    install_handler(0x1F);
    mouse(0x07, 10, 20);
    mouse(0x0F, 3, 3);
    ctx().ebx = 0x12345678;
    // Written directly, since mouse() would clear the high half. The low word 0 selects the reset,
    // whose answer replaces ax alone but ebx whole.
    ctx().eax = 0xABCD0000;
    dos_mouse_interrupt(ctx());
    EXPECT_EQ(ctx().eax, 0xABCDFFFFu);
    EXPECT_EQ(ctx().ebx, 2u);
    const DosMouse& m = host->dos_mouse;
    EXPECT_FALSE(m.handler_on);
    EXPECT_EQ(m.handler, mouse_handler_address);
    EXPECT_EQ(m.handler_mask, 0x1F);
    EXPECT_EQ(std::tuple(m.x_min, m.x_max, m.y_min, m.y_max), std::tuple(0, 639, 0, 479));
    EXPECT_EQ(std::pair(m.mickeys_x, m.mickeys_y), std::pair(8, 16));
    // A handler that is off is no previous handler.
    ctx().ecx = 2;
    ctx().edx = 0x00406000;
    ctx().eax = 0x14;
    dos_mouse_interrupt(ctx());
    EXPECT_EQ(low_word(ctx().ecx), 0);
    EXPECT_EQ(ctx().edx, 0u);
}

TEST_F(MouseTest, SwapAnswersThePreviousHandlerAndInstallsTheNewOne) {
    ctx().trace = true;
    std::string out = captured_stdout([&] { install_handler(0x06); });
    EXPECT_EQ(out, fmt::format("  mouse handler at {:#x}, events 0x6\n", mouse_handler_address));
    ctx().trace = false;
    // cx and edx carry the new mask and address in and the previous ones out, so the caller's
    // values are gone after the call.
    ctx().ecx = 0x01;
    ctx().edx = 0x00406000;
    ctx().eax = 0x14;
    dos_mouse_interrupt(ctx());
    EXPECT_EQ(low_word(ctx().ecx), 0x06);
    EXPECT_EQ(ctx().edx, mouse_handler_address);
    EXPECT_TRUE(host->dos_mouse.handler_on);
    EXPECT_EQ(host->dos_mouse.handler, 0x00406000u);
    EXPECT_EQ(host->dos_mouse.handler_mask, 0x01);
    // A mask of 0, or no address, turns the handler off.
    install_handler(0);
    EXPECT_FALSE(host->dos_mouse.handler_on);
}

TEST_F(MouseTest, FunctionsWithoutAnswerLeaveTheRegistersAndOthersAreNotServed) {
    for (uint16_t ax : {0x01, 0x02, 0x09, 0x0A, 0x10, 0x13, 0x1A, 0x1D}) {
        ctx().ebx = 0x1111, ctx().ecx = 0x2222, ctx().edx = 0x3333;
        // The values already in cx and dx are passed again, because mouse() would otherwise store
        // its default zeros there and hide whether the service left them alone.
        EXPECT_TRUE(mouse(ax, 0x2222, 0x3333)) << ax;
        EXPECT_EQ(std::tuple(ctx().eax, ctx().ebx, ctx().ecx, ctx().edx),
                  std::tuple(uint32_t(ax), 0x1111u, 0x2222u, 0x3333u));
    }
    ctx().ecx = 0xFFFF0000;
    EXPECT_TRUE(mouse(0x24));
    EXPECT_EQ(ctx().ebx, 0x0820u);
    EXPECT_EQ(ctx().ecx, 0xFFFF0400u);
    for (uint16_t ax : {0x05, 0x06, 0x0D, 0x11, 0x22, 0x25, 0x33, 0x1234})
        EXPECT_FALSE(mouse(ax)) << ax;
}

TEST_F(MouseTest, HandlerSeesEachChangeOnceWithTheEventsItAskedFor) {
    install_handler(0x1F);
    struct Step {
        int32_t x, y;
        uint32_t buttons;
        std::optional<uint32_t> events;
    };
    // Each step is compared with the one before it, so the rows can't be reordered. The bits are 1
    // for a move, 2 and 4 for left down and up, 8 and 16 for right down and up; both buttons going
    // down give 2 + 8 = 10.
    const Step steps[] = {
        {100, 100, 0, 1},            // the first step is a move
        {100, 100, 0, std::nullopt}, // nothing changed
        {100, 100, 1, 2},            // left down
        {105, 100, 1, 1},            // a move with left held
        {105, 100, 0, 4},            // left up
        {110, 100, 1, 3},            // left down with a move
        {115, 100, 0, 5},            // left up with a move
        {115, 100, 2, 8},            // right down
        {120, 100, 0, 17},           // right up with a move
        {120, 100, 3, 10},           // both down
        {120, 100, 0, 20},           // both up
    };
    for (const Step& s : steps)
        EXPECT_EQ(step(s.x, s.y, s.buttons), s.events) << s.x << " " << s.buttons;
}

// The mask decides whether the handler is called and also filters the events it is told of.
TEST_F(MouseTest, HandlerWithMaskForLeftDownIsNotCalledForMoves) {
    install_handler(0x02);
    EXPECT_EQ(step(10, 10, 0), std::nullopt);
    EXPECT_EQ(step(20, 10, 0), std::nullopt);
    EXPECT_EQ(step(30, 10, 1), 2u); // a move and left down, of which it asked for left down
    EXPECT_EQ(step(30, 10, 0), std::nullopt);
}

TEST_F(MouseTest, HandlerRegistersAndTheInterruptedStateAroundIt) {
    install_handler(0x1F);
    mouse(0x07, 0, 319);
    // Sets the point from which the next step's 10 and -10 pixels are counted.
    step(100, 100, 0);
    CpuContext& c = ctx();
    // Distinct values make a swapped pair of registers visible. df is set so that both its
    // clearing for the handler and its return to 1 are tested.
    c.eax = 0xA1, c.ebx = 0xB2, c.ecx = 0xC3, c.edx = 0xD4;
    c.ebp = 0xE5, c.esi = 0xF6, c.edi = 0x17;
    c.cf = 0, c.zf = 0, c.sf = 1, c.df = 1, c.parity_byte = 7;
    fpu_push(c, 0.5);
    auto state = [](const CpuContext& c) {
        return std::tuple(std::array{c.eax, c.ecx, c.edx, c.ebx, c.esp, c.ebp, c.esi, c.edi},
                          flags_image(c), c.fpu_stack, c.fpu_top, c.fpu_condition, c.fpu_control);
    };
    const auto before = state(c);

    ASSERT_EQ(step(110, 90, 2), 9u); // a move and right down
    const HandlerCall& call = calls.back();
    EXPECT_EQ(call.ebx, 2u);
    EXPECT_EQ(call.ecx, 55u); // 110 of 640 in 0..319
    EXPECT_EQ(call.edx, 90u);
    EXPECT_EQ(call.esi, 10u);                    // 10 pixels at 8 mickeys per 8
    EXPECT_EQ(call.edi, uint32_t(-20) & 0xFFFF); // -10 pixels at 16 per 8
    EXPECT_EQ(call.df, 0);
    EXPECT_EQ(call.interrupts_off, 1);
    EXPECT_EQ(call.frame[0], 0u);
    EXPECT_EQ(call.frame[1], 0x2Bu);

    EXPECT_EQ(state(c), before);
    EXPECT_EQ(c.interrupts_off, 0);
}

TEST_F(MouseTest, MickeyTotalsWrapRatherThanOverflow) {
    install_handler(0x01);
    mouse(0x0F, 32767, 32767);
    step(0, 0, 0);
    // 16 short of 2^31, so the next gain must carry the total past the signed range. Moving back
    // subtracts the same amount and has to land exactly on this value again.
    host->dos_mouse.mickey_total_x = 0x7FFFFFF0;
    ASSERT_EQ(step(639, 0, 0), 1u);
    // 639 pixels at 32,767 mickeys per 8: 2,617,263, past 2^31 - 1.
    EXPECT_EQ(host->dos_mouse.mickey_total_x, 0x7FFFFFF0u + 2'617'264u);
    EXPECT_EQ(calls.back().esi, (0x7FFFFFF0u + 2'617'264u) & 0xFFFF);
    ASSERT_EQ(step(0, 0, 0), 1u);
    EXPECT_EQ(host->dos_mouse.mickey_total_x, 0x7FFFFFF0u);
}

TEST_F(MouseTest, AClickBetweenTwoServicesIsSeenDownThenUp) {
    constexpr uint32_t left_button_slot = 256;
    install_handler(0x1F);
    at(50, 50);
    call_mouse_handler(ctx());
    // Both changes happen before the next service, which must still report the press, with the
    // button as held, and leave the release to the service after it.
    press(host->dinput, left_button_slot);
    release(host->dinput, left_button_slot);
    call_mouse_handler(ctx());
    EXPECT_EQ(calls.back().eax, 2u);
    EXPECT_EQ(calls.back().ebx, 1u);
    host->cursor_pos.x += 4;
    call_mouse_handler(ctx());
    EXPECT_EQ(calls.back().eax, 5u); // left up with a move
    EXPECT_EQ(calls.back().ebx, 0u);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(MouseTest, StepReadsNoButtonsWhileNoHandlerIsOn) {
    at(10, 10);
    call_mouse_handler(ctx());
    // With no handler on, a step records no point, so the first one after installing still counts
    // as a move.
    EXPECT_FALSE(host->dos_mouse.last_known);
    install_handler(0x01);
    call_mouse_handler(ctx());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.back().ebx, 0u); // no button is held yet
}

} // namespace
} // namespace recomp
