/*
 * Turns the window's pending SDL events into dialog events for a list of rows, then draws and
 * presents the dialog, one pass per call. run_dialog_ui takes the VideoState out of the host for
 * the pass, because a hotkey handed to the game may cost the window, and puts it back at the end.
 * The focus, the pressed row and the held inputs live in the caller's DialogUiState and so last
 * from one pass to the next. Movement and steps happen on a press, while activating, choosing and
 * cancelling wait for the release.
 */
#include "host/video/dialog.h"

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "host/video/controls.h"
#include "host/video/modal_input.h"
#include "host/video/video.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace recomp {

namespace {

// Empty when there are no rows or all are disabled; the callers then fall back to row 0.
std::optional<uint64_t> first_enabled(const DialogView& view) {
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        if (view.rows[i].enabled)
            return i;
    }
    return std::nullopt;
}

// The bounds test comes first, so a focus kept from a pass with more rows is refused instead of
// read past the end.
bool is_enabled_row(const DialogView& view, uint64_t row) {
    return row < view.rows.size() && view.rows[row].enabled;
}

// The next enabled row after the focus in that direction, wrapping; the focus stays without one.
void move_focus(const DialogView& view, DialogUiState& state, int direction) {
    uint64_t count = view.rows.size();
    uint64_t row = state.focus;
    // As many tries as rows, the last of which lands on the focused row itself, so the loop ends
    // even when all rows are disabled. With no rows it is not entered and the modulo by zero
    // cannot happen.
    for (uint64_t tries = 0; tries < count; ++tries) {
        // Adding count - 1 steps back without taking the unsigned index below zero: up from row 0
        // of 4 gives (0 + 3) % 4 = 3.
        row = direction > 0 ? (row + 1) % count : (row + count - 1) % count;
        if (view.rows[row].enabled) {
            state.focus = row;
            return;
        }
    }
}

// The enabled row under a point of the screen, if any.
std::optional<uint64_t> row_at(const DialogView& view, const DialogLayout& layout, float x,
                               float y) {
    // Comparisons with a NaN are false, so the negated form also turns away a coordinate that is
    // not a number.
    if (!(x >= layout.x + 6.0f && x < layout.x + layout.w - 6.0f))
        return std::nullopt;
    float top = layout.y + 34.0f;
    // The row height is checked here because it is the divisor below.
    if (!(y >= top) || layout.row_height <= 0.0f)
        return std::nullopt;
    // With rows 16 high, a point 40 below the top gives 40 / 16 = 2.5, so row 2.
    double index = std::floor((static_cast<double>(y) - top) / layout.row_height);
    // Compared as a double before the cast, since converting a value too large for the integer
    // type is undefined.
    if (!(index < static_cast<double>(view.rows.size())))
        return std::nullopt;
    auto row = static_cast<uint64_t>(index);
    // The division may round a point at a row's edge into its neighbour.
    SDL_FRect rect = dialog_row_rect(layout, row);
    // The row's own rectangle has the last word over the division. A disabled row counts as empty
    // space, so the pointer can neither focus nor press it.
    if (!(y >= rect.y && y < rect.y + rect.h) || !view.rows[row].enabled)
        return std::nullopt;
    return row;
}

// Maps x linearly onto the row's range along a track 160 wide; points beyond either end give the
// minimum or the maximum. For a range of -10 to 10, a point 40 into the track gives a share of
// 0.25 and the value -10 + 5 = -5.
int32_t slider_value(const DialogRow& row, const DialogLayout& layout, float x) {
    float share = std::clamp((x - slider_track_left(layout)) / 160.0f, 0.0f, 1.0f);
    // Subtracted in 64 bits, because the distance between two 32-bit limits may not fit in 32.
    double range = static_cast<double>(int64_t{row.maximum} - int64_t{row.minimum});
    double value = static_cast<double>(row.minimum) + std::round(range * share);
    return static_cast<int32_t>(std::clamp<double>(value, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

// The value is a direction, +1 or -1. The row is not changed here; whoever receives the event has
// to apply the step. Rows of other kinds ignore it.
void step_event(const DialogView& view, const DialogUiState& state, int32_t value,
                std::vector<DialogUiEvent>& events) {
    if (state.focus >= view.rows.size())
        return;
    DialogRowKind kind = view.rows[state.focus].kind;
    if (kind == DialogRowKind::ChoiceRow || kind == DialogRowKind::SliderRow)
        events.push_back({DialogUiEventKind::Step, value, state.focus, 0});
}

void left_release(const DialogView& view, const DialogLayout& layout, DialogUiState& state, float x,
                  float y, std::vector<DialogUiEvent>& events) {
    auto row = row_at(view, layout, x, y);
    // A click counts when the release lands on the same enabled row as the press.
    bool same = state.pressed && row && *row == state.pressed_row;
    // Cleared before any return, so one press serves for one release at most.
    state.pressed = false;
    if (!same)
        return;
    const DialogRow& target = view.rows[*row];
    switch (target.kind) {
    case DialogRowKind::ChoiceRow: {
        // The option is the one whose span holds x, with the right edge excluded; a release
        // between the options or beside them yields nothing.
        auto positions = choice_positions(layout, target.options);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            auto [left, width] = positions[i];
            if (x >= left && x < left + width) {
                events.push_back({DialogUiEventKind::Choose, 0, *row, i});
                return;
            }
        }
        return;
    }
    case DialogRowKind::SliderRow:
        events.push_back({DialogUiEventKind::SetValue, slider_value(target, layout, x), *row, 0});
        return;
    case DialogRowKind::TextRow:
        return;
    default:
        events.push_back({DialogUiEventKind::Activate, 0, *row, 0});
        return;
    }
}

// Handles one event; false when the window went away while the game's input had it.
bool handle_event(CpuContext& context, std::unique_ptr<VideoState>& video, const SDL_Event& event,
                  const DialogView& view, const DialogLayout& layout, DialogUiState& state,
                  std::vector<DialogUiEvent>& events) {
    // The shared handling has the first look, and an event it takes does not reach the dialog.
    if (handle_shared_event(*video, state, event))
        return true;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: {
        uint32_t key = event.key.key;
        // Checked before hold_key, so the dialog neither records a hotkey nor acts on it. The
        // game's result is passed on, as the window may be gone afterwards.
        if (is_hotkey_key(key))
            return hand_to_game(context, video, event);
        hold_key(state, key);
        if (key == SDLK_DOWN)
            move_focus(view, state, +1);
        else if (key == SDLK_UP)
            move_focus(view, state, -1);
        else if (key == SDLK_RIGHT)
            step_event(view, state, +1, events);
        else if (key == SDLK_LEFT)
            step_event(view, state, -1, events);
        return true;
    }
    case SDL_EVENT_KEY_UP: {
        // A release that release_key refuses ends here and can neither activate nor cancel.
        if (!release_key(state, event))
            return true;
        uint32_t key = event.key.key;
        if (is_confirm_key(key))
            events.push_back({DialogUiEventKind::Activate, 0, state.focus, 0});
        else if (key == SDLK_ESCAPE)
            events.push_back({DialogUiEventKind::Cancel, 0, state.focus, 0});
        return true;
    }
    case SDL_EVENT_MOUSE_MOTION:
        // The focus follows the pointer over enabled rows and stays where it was elsewhere.
        if (auto row = row_at(view, layout, event.motion.x, event.motion.y))
            state.focus = *row;
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        hold_mouse_button(state, event.button.button);
        if (event.button.button == mouse_left) {
            auto row = row_at(view, layout, event.button.x, event.button.y);
            // A press outside the enabled rows also forgets an earlier pressed row.
            state.pressed = row.has_value();
            if (row) {
                state.pressed_row = *row;
                state.focus = *row;
            }
        }
        return true;
    case SDL_EVENT_MOUSE_BUTTON_UP:
        if (!release_mouse_button(state, event))
            return true;
        // The right button cancels wherever the pointer is; the left one has to match its press.
        if (event.button.button == mouse_right)
            events.push_back({DialogUiEventKind::Cancel, 0, state.focus, 0});
        else if (event.button.button == mouse_left)
            left_release(view, layout, state, event.button.x, event.button.y, events);
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
        uint8_t button = event.gbutton.button;
        // The pad follows the keyboard's scheme: directions act on the press, confirm and back on
        // the release.
        hold_pad_button(state, button);
        if (button == pad_down)
            move_focus(view, state, +1);
        else if (button == pad_up)
            move_focus(view, state, -1);
        else if (button == pad_right)
            step_event(view, state, +1, events);
        else if (button == pad_left)
            step_event(view, state, -1, events);
        return true;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
        if (!release_pad_button(state, event))
            return true;
        uint8_t button = event.gbutton.button;
        if (button == pad_south)
            events.push_back({DialogUiEventKind::Activate, 0, state.focus, 0});
        else if (is_pad_back(button))
            events.push_back({DialogUiEventKind::Cancel, 0, state.focus, 0});
        return true;
    }
    default:
        return true;
    }
}

} // namespace

std::vector<DialogUiEvent> run_dialog_ui(CpuContext& context, const DialogView& view,
                                         DialogUiState& state) {
    HostState& host = *context.host;
    // Owned locally during the pass so that handle_event can pass the window on to the game;
    // without a window there is nothing to answer.
    std::unique_ptr<VideoState> video = std::move(host.video);
    if (!video)
        return {};
    DialogLayout layout = layout_dialog(view);
    // Chosen on the first pass, and again whenever the focused row has since been disabled or
    // dropped from the view.
    if (!state.has_focus || !is_enabled_row(view, state.focus)) {
        state.focus = first_enabled(view).value_or(0);
        state.has_focus = true;
    }

    std::vector<DialogUiEvent> events;
    SDL_Event event;
    while (video->sdl.SDL_PollEvent(&event)) {
        // The hit tests compare event positions with the layout, so the mapping must come before
        // the handler.
        map_event_to_screen(*video, event);
        // The window is gone, so nothing is put back into the host and the events gathered so far
        // are dropped.
        if (!handle_event(context, video, event, view, layout, state, events))
            return {};
    }
    // When no row is enabled the focus still reads 0, and a confirm key would activate a disabled
    // row. Cancel stays because it concerns the whole dialog.
    std::erase_if(events, [&](const DialogUiEvent& produced) {
        return produced.kind != DialogUiEventKind::Cancel && !is_enabled_row(view, produced.row);
    });

    // Drawn after the events, so the picture already shows the focus they left.
    draw_controls(*video, view, layout, state.focus);
    present_interface(host, *video, FrameSleep::Yes);
    host.video = std::move(video);
    return events;
}

void save_dialog_picture(CpuContext& context, const DialogView& view, std::string_view name) {
    HostState& host = *context.host;
    VideoState* video = host.video.get();
    if (!video)
        return;
    // There is no interaction state here, so the focus shown is the one run_dialog_ui would pick
    // for itself.
    draw_controls(*video, view, layout_dialog(view), first_enabled(view).value_or(0));
    save_interface_picture(host, *video, fmt::format("{}.png", name), "dialog");
}

void end_dialog_ui(CpuContext& context, DialogUiState& state) {
    finish_interface(context, state);
}

} // namespace recomp
