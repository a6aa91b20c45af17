/*
 * Calls the mouse modification through the function map, where it wraps a fake of the game's
 * pointer routine. Each test puts the system pointer in host.cursor_pos and the game's position
 * and bounds in guest words from 0x5ECA00, makes the call, then reads back those words and what
 * the fake recorded. Guest positions count four to one pixel of the system pointer. The
 * modification remembers the position it last stored from one call to the next, so the fixture
 * resets it before every test.
 */
#include "mods_fixture.h"

#include "mods/mouse/mouse_mod.h"

#include <cstdint>
#include <optional>

namespace recomp {
namespace {

// What the fake translation of the game's pointer routine saw and did.
struct RoutineRecord {
    int calls = 0;
    CursorPosition cursor_at_call;
    // The fake's answer: 1 lets the modification store a position, 0 makes it leave the guest
    // words alone.
    uint32_t eax = 1;
};
RoutineRecord routine;

void fake_pointer_routine(CpuContext& context) {
    ++routine.calls;
    routine.cursor_at_call = context.host->cursor_pos;
    context.eax = routine.eax;
}

// The fields stand in the order of the guest words 0x5ECA00 to 0x5ECA14, and the tests' brace
// lists rely on it.
struct PointerState {
    int32_t x, y, min_x, max_x, min_y, max_y;
};

class MouseMod : public testing::OverrideTest {
protected:
    void SetUp() override {
        OverrideTest::SetUp();
        routine = {};
        reset_mouse_mod();
        // The override stands after the translation, as in the profile.
        register_functions(
            {{mouse_routine_address, fake_pointer_routine}, {mouse_routine_address, mouse_mod}});
    }

    void set_game(PointerState state) {
        write_u32(context, 0x5ECA00, uint32_t(state.x));
        write_u32(context, 0x5ECA04, uint32_t(state.y));
        write_u32(context, 0x5ECA08, uint32_t(state.min_x));
        write_u32(context, 0x5ECA0C, uint32_t(state.max_x));
        write_u32(context, 0x5ECA10, uint32_t(state.min_y));
        write_u32(context, 0x5ECA14, uint32_t(state.max_y));
        // Marks the two movement words, so that a call that leaves them unwritten can be told from
        // one that stores 0.
        write_u32(context, 0x5ECA1C, 0xDEADBEEF);
        write_u32(context, 0x5ECA20, 0xDEADBEEF);
    }

    // Signed, because a movement can be negative: 28 - 400 is stored as 0xFFFFFE8C and reads back
    // as -372.
    int32_t word(uint32_t address) { return int32_t(read_u32(context, address)); }

    // Through the map, as every computed call of the routine reaches it.
    void call() { context.functions.find(mouse_routine_address)(context); }
};

TEST_F(MouseMod, FirstCallTakesTheSystemPointerInQuarterPixels) {
    host.cursor_pos = {100, 50};
    set_game({37, 21, 0, 2556, 0, 1916});
    call();
    EXPECT_EQ(routine.calls, 1);
    // Nothing was stored yet, so the system pointer was not moved before the routine.
    EXPECT_EQ(routine.cursor_at_call.x, 100);
    EXPECT_EQ(routine.cursor_at_call.y, 50);
    EXPECT_EQ(word(0x5ECA00), 400);
    EXPECT_EQ(word(0x5ECA04), 200);
    EXPECT_EQ(word(0x5ECA1C), 400 - 37);
    EXPECT_EQ(word(0x5ECA20), 200 - 21);
}

TEST_F(MouseMod, PointerHeldWithinTheGamesBounds) {
    struct Case {
        CursorPosition cursor;
        PointerState game;
        int32_t x, y;
    };
    // In turn: 639 * 4 = 2556 is cut to 2000 while 479 * 4 = 1916 just fits; 0 is raised to both
    // minimums; 1280 and 960 are cut to 100 and 50; 20 and 24 pass unchanged.
    Case const cases[] = {
        {{639, 479}, {0, 0, 0, 2000, 0, 1916}, 2000, 1916},
        {{0, 0}, {0, 0, 40, 2556, 80, 1916}, 40, 80},
        {{320, 240}, {0, 0, -100, 100, -50, 50}, 100, 50},
        {{5, 6}, {0, 0, 0, 2556, 0, 1916}, 20, 24},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.cursor.x << "," << test.cursor.y);
        // Without this the third case would find the game at 0, 0 where 40, 80 was stored, and the
        // system pointer would be moved away from 320, 240 first.
        reset_mouse_mod();
        host.cursor_pos = test.cursor;
        set_game(test.game);
        call();
        EXPECT_EQ(word(0x5ECA00), test.x);
        EXPECT_EQ(word(0x5ECA04), test.y);
        EXPECT_EQ(word(0x5ECA1C), test.x - test.game.x);
        EXPECT_EQ(word(0x5ECA20), test.y - test.game.y);
    }
}

TEST_F(MouseMod, GameThatMovedItsPointerMovesTheSystemPointerFirst) {
    struct Case {
        int32_t game_x, game_y;
        int32_t cursor_x, cursor_y; // at the routine's call
    };
    Case const cases[] = {
        {800, 600, 200, 150},
        {803, 601, 200, 150}, // the remainder is dropped
        {-8, 40, 0, 10},      // a negative position counts as 0
        {4000, 4000, 639, 479},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.game_x << "," << test.game_y);
        reset_mouse_mod();
        host.cursor_pos = {100, 50};
        // Bounds this wide keep the clamping out of the results.
        set_game({0, 0, -10000, 10000, -10000, 10000});
        call(); // stores (400, 200)
        write_u32(context, 0x5ECA00, uint32_t(test.game_x));
        write_u32(context, 0x5ECA04, uint32_t(test.game_y));
        call();
        EXPECT_EQ(routine.cursor_at_call.x, test.cursor_x);
        EXPECT_EQ(routine.cursor_at_call.y, test.cursor_y);
        EXPECT_EQ(word(0x5ECA00), test.cursor_x * 4);
        // The movement counts from where the game put its pointer: for 803 it is 800 - 803 = -3.
        EXPECT_EQ(word(0x5ECA1C), test.cursor_x * 4 - test.game_x);
    }
}

TEST_F(MouseMod, UnchangedGamePointerLeavesTheSystemPointer) {
    host.cursor_pos = {100, 50};
    set_game({0, 0, 0, 2556, 0, 1916});
    call();
    // The game's words still hold the stored 400, 200, so the system pointer's own move counts.
    host.cursor_pos = {7, 9};
    call();
    EXPECT_EQ(routine.cursor_at_call.x, 7);
    EXPECT_EQ(routine.cursor_at_call.y, 9);
    EXPECT_EQ(word(0x5ECA00), 28);
    EXPECT_EQ(word(0x5ECA1C), 28 - 400);
}

TEST_F(MouseMod, RoutineAnsweringZeroLeavesEverything) {
    host.cursor_pos = {100, 50};
    set_game({800, 600, 0, 2556, 0, 1916});
    routine.eax = 0;
    call();
    EXPECT_EQ(routine.calls, 1);
    EXPECT_EQ(word(0x5ECA00), 800);
    EXPECT_EQ(word(0x5ECA04), 600);
    EXPECT_EQ(read_u32(context, 0x5ECA1C), 0xDEADBEEFu);
    // Nothing was stored: the next call does not move the system pointer.
    routine.eax = 1;
    // 12 differs from the 800 before it, yet with no stored position to compare it with, the
    // pointer stays at 100 instead of going to 3.
    write_u32(context, 0x5ECA00, 12);
    call();
    EXPECT_EQ(routine.cursor_at_call.x, 100);
}

} // namespace
} // namespace recomp
