/*
 * Lays out, draws and runs a modal box with two buttons. wrap_text turns the message into text
 * positions, a panel and two button rectangles in 640 x 480 coordinates, and both the drawing and
 * the hit tests work from that layout. ask_question chooses between the interactive loop and the
 * scripted answer. The loop takes the window out of the HostState, feeds mapped events to a
 * QuestionRun until it holds an answer, draws between polls, and then hands the window back.
 */
#include "host/video/question.h"

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/video/controls.h"
#include "host/video/font.h"
#include "host/video/modal_input.h"
#include "host/video/video.h"

#include <cmath>
#include <fmt/format.h>
#include <optional>

namespace recomp {

namespace {

// Text starts at x = 110 in a panel that ends at x = 550, so 420 leaves a margin of 20 on the
// right, the same as on the left.
constexpr float wrap_width = 420.0f;
constexpr float latch_on = 0.5f;
// Lower than latch_on, so that a stick trembling around one threshold can't pick again and again.
constexpr float latch_off = 0.3f;

// Takes a decoded code point, not a byte. The no-break spaces 0xA0 and 0x202F count too, so a line
// may break at them.
bool is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The words are views into the message, which must outlive them. Runs of white space give no empty
// words: in "a  b" the first space pushes "a" and moves start to 2, the second finds begin equal
// to start and pushes nothing, and "b" is added after the loop.
std::vector<std::string_view> split_words(std::string_view message) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t at = 0; at < message.size();) {
        std::size_t begin = at;
        if (is_white_space(next_code_point(message, at))) {
            if (begin > start)
                words.push_back(message.substr(start, begin - start));
            start = at;
        }
    }
    if (start < message.size())
        words.push_back(message.substr(start));
    return words;
}

// The right and bottom edges lie outside, so rectangles that touch never share a point.
bool inside(const SDL_FRect& rect, float x, float y) {
    return x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
}

std::optional<int> button_at(const QuestionLayout& layout, float x, float y) {
    for (int i = 0; i < 2; ++i) {
        if (inside(layout.buttons[static_cast<std::size_t>(i)], x, y))
            return i;
    }
    return std::nullopt;
}

// The box's interaction: the selection, the press target, the stick latch and the press records.
struct QuestionRun {
    // A reference, so the layout must outlive the run.
    const QuestionLayout& layout;
    int selection = 1;
    // The button under the last left press; empty when that press missed both.
    std::optional<int> press_target;
    bool latched = false;
    DialogUiState input;
    std::optional<bool> answer;

    // The stick picks a button once it passes half way, and again only after it came back.
    void move_stick(float value) {
        // At 0.6 the second button is picked and the latch closes; 0.4 changes nothing, and 0.2
        // opens it for the next pick.
        if (!latched && std::fabs(value) >= latch_on) {
            latched = true;
            selection = value >= 0.0f ? 1 : 0;
        } else if (latched && std::fabs(value) < latch_off) {
            latched = false;
        }
    }

    // False tells the caller to stop polling for now. The owning pointer is passed by reference
    // because hand_to_game takes it, so the caller tests it again before drawing.
    bool handle(CpuContext& context, std::unique_ptr<VideoState>& video, const SDL_Event& event) {
        // Done before the shared handling, whose early return would otherwise let the latch miss a
        // movement. Axis 0 is the left stick's horizontal one.
        if (event.type == SDL_EVENT_GAMEPAD_AXIS_MOTION && event.gaxis.axis == 0)
            move_stick(static_cast<float>(event.gaxis.value) / 32767.0f);
        if (handle_shared_event(*video, input, event))
            return true;
        switch (event.type) {
        case SDL_EVENT_KEY_DOWN: {
            // Without this, holding Tab would keep flipping the selection.
            if (event.key.repeat)
                return true;
            uint32_t key = event.key.key;
            // Hotkeys leave before hold_key, so their presses aren't recorded in input here.
            if (is_hotkey_key(key))
                return hand_to_game(context, video, event);
            hold_key(input, key);
            if (key == SDLK_TAB || key == SDLK_DOWN || key == SDLK_UP)
                selection = 1 - selection;
            else if (key == SDLK_RIGHT)
                selection = 1;
            else if (key == SDLK_LEFT)
                selection = 0;
            return true;
        }
        case SDL_EVENT_KEY_UP: {
            if (!release_key(input, event))
                return true;
            uint32_t key = event.key.key;
            // Answers come on release and use the selection of that moment, so an arrow pressed
            // while the confirm key is down still counts.
            if (is_confirm_key(key))
                answer = selection == 0;
            else if (key == SDLK_ESCAPE)
                answer = false;
            return true;
        }
        case SDL_EVENT_MOUSE_MOTION:
            // Leaving a button keeps the last selection, so one button stays outlined.
            if (auto button = button_at(layout, event.motion.x, event.motion.y))
                selection = *button;
            return true;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            hold_mouse_button(input, event.button.button);
            if (event.button.button == mouse_left) {
                press_target = button_at(layout, event.button.x, event.button.y);
                if (press_target)
                    selection = *press_target;
            }
            return true;
        case SDL_EVENT_MOUSE_BUTTON_UP:
            // release_mouse_button stands first so that it runs for the other mouse buttons as
            // well.
            if (!release_mouse_button(input, event) || event.button.button != mouse_left)
                return true;
            // The first test matters: two empty optionals compare equal, so a press and release
            // both outside the buttons would otherwise pass. Pressing one button and releasing on
            // the other gives no answer.
            if (press_target && button_at(layout, event.button.x, event.button.y) == press_target)
                answer = *press_target == 0;
            else
                press_target.reset();
            return true;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
            uint8_t button = event.gbutton.button;
            hold_pad_button(input, button);
            if (button == pad_up || button == pad_down)
                selection = 1 - selection;
            else if (button == pad_left)
                selection = 0;
            else if (button == pad_right)
                selection = 1;
            return true;
        }
        case SDL_EVENT_GAMEPAD_BUTTON_UP: {
            if (!release_pad_button(input, event))
                return true;
            uint8_t button = event.gbutton.button;
            if (button == pad_south)
                answer = selection == 0;
            else if (is_pad_back(button))
                answer = false;
            return true;
        }
        default:
            return true;
        }
    }
};

} // namespace

QuestionLayout wrap_text(std::string_view message) {
    QuestionLayout layout;
    std::vector<std::string> lines;
    std::string current;
    for (std::string_view word : split_words(message)) {
        if (current.empty()) {
            // Taken without a width test, which is how an overlong word gets a line to itself.
            current = word;
            continue;
        }
        std::string longer = fmt::format("{} {}", current, word);
        if (text_width(longer) > wrap_width) {
            lines.push_back(std::move(current));
            current = word;
        } else {
            current = std::move(longer);
        }
    }
    if (!current.empty())
        lines.push_back(std::move(current));

    float count = static_cast<float>(lines.size());
    // 114 is 42 above the text, 20 between text and buttons, 32 for the buttons and 20 below. Two
    // lines give a height of 138, top 171, text at 213 and 225, and buttons from 257 to 289. With
    // 31 lines top is already -3.
    float height = 12.0f * count + 114.0f;
    float top = std::floor((480.0f - height) / 2.0f);
    for (std::size_t i = 0; i < lines.size(); ++i)
        layout.lines.push_back(
            {110.0f, top + 42.0f + 12.0f * static_cast<float>(i), std::move(lines[i])});
    layout.panel = {90.0f, top, 460.0f, height};
    float button_y = top + 42.0f + 12.0f * count + 20.0f;
    layout.buttons = {SDL_FRect{140.0f, button_y, 160.0f, 32.0f},
                      SDL_FRect{340.0f, button_y, 160.0f, 32.0f}};
    return layout;
}

void draw_message_panel(VideoState& video, const QuestionLayout& layout, std::string_view caption,
                        std::string_view first, std::string_view second, int selected) {
    draw_interface_background(video);
    draw_window_frame(video, layout.panel, caption);
    set_draw_rgb(video, ui_dark);
    for (const QuestionLine& line : layout.lines)
        draw_text(video, line.x, line.y, line.text);
    std::array<std::string_view, 2> labels{first, second};
    for (std::size_t i = 0; i < 2; ++i) {
        const SDL_FRect& button = layout.buttons[i];
        draw_raised_bevel(video, button);
        // Set again so that the outline and label don't depend on the colour the bevel left.
        set_draw_rgb(video, ui_dark);
        if (static_cast<int>(i) == selected)
            outline_rect(video, button);
        draw_text(video, button.x + (button.w - text_width(labels[i])) / 2.0f,
                  button.y + (button.h - 8.0f) / 2.0f, labels[i]);
    }
    // With OpenGL the renderer draws on the overlay surface, so showing it is left to the caller.
    if (!video.gl)
        video.sdl.SDL_RenderPresent(video.renderer);
}

bool run_question_dialog(CpuContext& context, std::string_view caption, std::string_view message,
                         std::string_view first, std::string_view second) {
    HostState& host = *context.host;
    // The local pointer owns the window during the loop. If it is null there is nothing to give
    // back, so the early return needs no restore.
    std::unique_ptr<VideoState> video = std::move(host.video);
    if (!video)
        return host.script.answer_yes;
    QuestionLayout layout = wrap_text(message);
    show_interface_cursor(*video);

    // The second button starts selected, so confirming at once gives false.
    QuestionRun run{layout, 1, std::nullopt, false, {}, std::nullopt};
    while (!run.answer) {
        SDL_Event event;
        while (!run.answer && video->sdl.SDL_PollEvent(&event)) {
            // Must come before handle, because the button rectangles are in screen coordinates,
            // not window ones.
            map_event_to_screen(*video, event);
            if (!run.handle(context, video, event))
                break;
        }
        // A null pointer here means the window went away during handling, which ends the box
        // without an answer.
        if (!video || run.answer)
            break;
        draw_message_panel(*video, layout, caption, first, second, run.selection);
        present_interface(host, *video, FrameSleep::Yes);
    }
    // finish_interface gets just the context and the input records, so the window must be back in
    // the host first.
    host.video = std::move(video);
    finish_interface(context, run.input);
    // Ending without an answer counts as the second one.
    return run.answer.value_or(false);
}

void save_question_picture(CpuContext& context, std::string_view caption, std::string_view message,
                           std::string_view first, std::string_view second) {
    HostState& host = *context.host;
    VideoState* video = host.video.get();
    if (!video)
        return;
    draw_message_panel(*video, wrap_text(message), caption, first, second, 1);
    save_interface_picture(host, *video, "question.png", "question");
}

bool ask_question(CpuContext& context, std::string_view caption, std::string_view message,
                  std::string_view first, std::string_view second) {
    HostState& host = *context.host;
    // The dialog waits with no time limit, so a run with the watchdog on takes the script's answer
    // even when it has a window.
    if (host.video && !host.script.watchdog_on)
        return run_question_dialog(context, caption, message, first, second);
    bool answer = host.script.answer_yes;
    print_line(fmt::format("question: {} {}", caption, answer ? first : second));
    if (host.video)
        save_question_picture(context, caption, message, first, second);
    return answer;
}

} // namespace recomp
