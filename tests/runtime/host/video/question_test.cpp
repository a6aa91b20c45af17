// The question box: wrapping, its event machine on the recording SDL table, and the scripted and
// windowless answers.

#include "host/video/font.h"
#include "host/video/question.h"
#include "runtime/host/video/interface_fixture.h"

namespace interface_test {
namespace {

// Each key gives a press followed at once by its release, in the order listed, so no key is still
// held when the next one goes down. Cases that need a repeat or a key left down build their events
// by hand.
std::vector<SDL_Event> keys(std::initializer_list<uint32_t> pressed) {
    std::vector<SDL_Event> events;
    for (uint32_t key : pressed) {
        events.push_back(key_down(key));
        events.push_back(key_up(key));
    }
    return events;
}

struct Point {
    float x, y;
};

Point centre(const SDL_FRect& rect) {
    return {rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f};
}

class QuestionEvents : public InterfaceTest {
protected:
    // Each batch is queued on its own, so events in different batches reach the box at different
    // turns of its loop. The last batch has to hold something that answers the box.
    bool ask(std::vector<std::vector<SDL_Event>> batches) {
        for (auto& batch : batches)
            queue(std::move(batch));
        return run_question_dialog(context, "Leave", "Leave the game?", "Yes", "No");
    }
};

TEST_F(QuestionEvents, AnswersFromKeysMouseAndGamepad) {
    // The layout comes from the same message that ask passes on, so the centres computed here fall
    // on the buttons the box places for it.
    QuestionLayout layout = wrap_text("Leave the game?");
    Point yes = centre(layout.buttons[0]);
    Point no = centre(layout.buttons[1]);
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        bool answer;
    };
    // The second button starts selected, so a case expecting true proves that something moved the
    // selection. Cases for a button that answers no first go to the first button, or false would
    // prove nothing. For the repeated Tab, Left selects the first button, Tab the second, and the
    // repeat must not go back. The stick moves by direction: after Left, 20000 selects the second
    // button and -20000 is ignored while latched, as -12000 is about 0.37 of full travel. In the
    // last case 9000, about 0.27, releases the latch, so -20000 reaches the first button.
    const Case cases[] = {
        {"Enter answers the second button, selected at first", keys({SDLK_RETURN}), false},
        {"Left then Enter", keys({SDLK_LEFT, SDLK_RETURN}), true},
        {"Tab toggles", keys({SDLK_TAB, SDLK_SPACE}), true},
        {"Down and Up toggle", keys({SDLK_DOWN, SDLK_UP, SDLK_KP_ENTER}), false},
        {"Escape answers no even on the first button", keys({SDLK_LEFT, SDLK_ESCAPE}), false},
        {"a repeated Tab is ignored",
         {key_down(SDLK_LEFT), key_up(SDLK_LEFT), key_down(SDLK_TAB), key_down(SDLK_TAB, true),
          key_up(SDLK_TAB), key_down(SDLK_RETURN), key_up(SDLK_RETURN)},
         false},
        {"a click on the first button",
         {mouse_down(1, yes.x, yes.y), mouse_up(1, yes.x, yes.y)},
         true},
        {"a click on the second button",
         {mouse_down(1, no.x, no.y), mouse_up(1, no.x, no.y)},
         false},
        {"a press on one button released on the other answers nothing",
         {mouse_down(1, yes.x, yes.y), mouse_up(1, no.x, no.y), motion(yes.x, yes.y),
          key_down(SDLK_RETURN), key_up(SDLK_RETURN)},
         true},
        {"the d-pad and south", {pad_down(13), pad_up(13), pad_down(0), pad_up(0)}, true},
        {"east answers no", {pad_down(13), pad_down(1), pad_up(1)}, false},
        {"start answers no", {pad_down(13), pad_down(6), pad_up(6)}, false},
        {"the stick latches until it comes back within 0.3",
         {key_down(SDLK_LEFT), axis_motion(0, 20000), axis_motion(0, -20000),
          axis_motion(0, -12000), key_down(SDLK_RETURN), key_up(SDLK_RETURN)},
         false},
        {"a stick brought back unlatches",
         {axis_motion(0, 20000), axis_motion(0, 9000), axis_motion(0, -20000),
          key_down(SDLK_RETURN), key_up(SDLK_RETURN)},
         true},
    };
    for (const Case& c : cases) {
        // Set up again for every case, because the cursor counts below are compared with exactly
        // one.
        SetUp();
        EXPECT_EQ(ask({c.events}), c.answer) << c.name;
        EXPECT_EQ(recorder.cursor_shown, 1) << c.name;
        EXPECT_EQ(recorder.cursor_hidden, 1) << c.name;
        ASSERT_NE(host.video, nullptr) << c.name;
        // Whatever answered the box, no earlier game frame may still count as the one on screen.
        EXPECT_EQ(host.video->last_source, FrameSource::NothingYet) << c.name;
    }
}

TEST_F(QuestionEvents, NoMixerTickAndDeferredInputAfterwards) {
    static int ticks = 0;
    // A static keeps its value when the test is repeated in one process, so it is cleared here. It
    // is static so that the lambda can count without a capture.
    ticks = 0;
    host.pump_neighbours.mix_audio_tick = [](CpuContext&) { ++ticks; };
    // Enter and the stick were held before the box opened.
    host.input.gamepad_axes[0] = 1.0f;
    // Nothing in the first batch may answer: the release of Enter belongs to a press from before
    // the box, and the following press is marked as a repeat. The empty batch keeps the box open
    // for another turn, and Escape in the third ends it, which fits the two presents expected
    // below.
    bool answer = ask({{key_up(SDLK_RETURN), key_down(SDLK_RETURN, true), axis_motion(0, 0),
                        pad_up(33), pad_down(33)},
                       {},
                       keys({SDLK_ESCAPE})});
    EXPECT_FALSE(answer);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(recorder.presents, 2);
    // The release of the held Enter is passed on once the box is gone, while the Escape that
    // answered it is not.
    EXPECT_EQ(keyups(), (std::vector<uint32_t>{13}));
    EXPECT_EQ(host.input.gamepad_axes[0], 0.0f);
}

TEST(QuestionLayout, WrapsAtWhiteSpaceAndPlacesTheBox) {
    QuestionLayout empty = wrap_text(" \t\n ");
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.panel.h, 114.0f);
    // The panel is centred on a screen 480 high: (480 - 114) / 2 = 183.
    EXPECT_EQ(empty.panel.y, 183.0f);
    EXPECT_EQ(empty.buttons[0].y - empty.panel.y, 62.0f);
    EXPECT_EQ(empty.buttons[1].x, 340.0f);

    // One word of 500 pixels stands alone on its line.
    std::string long_word(150, 'i');
    // The next checks rest on this word being wider than the 420 pixel limit, so the width is
    // asserted first.
    ASSERT_EQ(text_width(long_word), 500.0f);
    QuestionLayout alone = wrap_text("a " + long_word + " b");
    ASSERT_EQ(alone.lines.size(), 3u);
    EXPECT_EQ(alone.lines[1].text, long_word);
    EXPECT_EQ(alone.lines[2].y - alone.lines[1].y, 12.0f);
    // Text starts at the left edge of a 420 pixel column centred on 640: (640 - 420) / 2 = 110.
    EXPECT_EQ(alone.lines[0].x, 110.0f);

    // The non-ASCII white space of the list splits too; a no-break space is one of them.
    QuestionLayout spaced = wrap_text("one\xC2\xA0two\xE2\x80\x83three\xE3\x80\x80"
                                      "four");
    // Each separator comes back as one plain space. The literal is split before "four" because the
    // f would otherwise be read as one more digit of the hex escape.
    ASSERT_EQ(spaced.lines.size(), 1u);
    EXPECT_EQ(spaced.lines[0].text, "one two three four");

    // Lines fill greedily up to 420 pixels.
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    QuestionLayout filled = wrap_text(words);
    ASSERT_GT(filled.lines.size(), 1u);
    for (const QuestionLine& line : filled.lines)
        EXPECT_LE(text_width(line.text), 420.0f);
    // The limit alone would also hold for lines broken too early, so this shows that one more word
    // would not have fitted.
    EXPECT_GT(text_width(filled.lines[0].text + " word"), 420.0f);

    // A box taller than the screen starts above it.
    std::string many;
    for (int i = 0; i < 400; ++i)
        many += "long words wrap ";
    EXPECT_LT(wrap_text(many).panel.y, 0.0f);
}

TEST_F(QuestionEvents, ScriptedAndWindowlessRunsTakeTheScriptsAnswer) {
    struct Case {
        bool window, scripted, answer_yes;
        const char* line;
    };
    // Either a missing window or a running script is enough to skip the box. The first two cases
    // have no script running and still take answer_yes.
    for (Case c : {Case{false, false, true, "question: Leave Yes\n"},
                   Case{false, false, false, "question: Leave No\n"},
                   Case{false, true, false, "question: Leave No\n"},
                   Case{true, true, true, "question: Leave Yes\n"}}) {
        // Set up gives every case a window, which the windowless ones then drop.
        SetUp();
        if (!c.window)
            host.video.reset();
        host.script.watchdog_on = c.scripted;
        host.script.answer_yes = c.answer_yes;
        testing::internal::CaptureStdout();
        bool answer = ask_question(context, "Leave", "Leave the game?", "Yes", "No");
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, c.answer_yes);
        // With the renderer back end there is no picture to save, so no saved line follows.
        EXPECT_EQ(printed, c.line);
        if (c.window) {
            EXPECT_EQ(recorder.cursor_shown, 0) << "a scripted question is never shown";
        }
    }
}

TEST(ScriptState, AnswersYesAtStart) {
    EXPECT_TRUE(ScriptState{}.answer_yes);
}

} // namespace
} // namespace interface_test
