/*
 * Runs the launcher screen on which hotkeys are changed, turned off or reset. The loop hands each
 * waiting event to HotkeyScreen and draws a frame once none is left. Events move the selection or
 * press a row; pressing a hotkey row starts a capture, in which the next key down becomes its
 * binding. Changes are stored in the shared bindings at once and drawing reads them back each
 * frame, so leaving the screen needs no save step.
 */
#include "host/launcher/hotkey_screen.h"

#include "host/hotkeys/hotkeys.h"
#include "host/launcher/launcher_draw.h"
#include "loader/log.h"

#include <fmt/format.h>
#include <optional>

namespace recomp {

namespace {

constexpr std::size_t row_count = 4;
// The hotkeys take the rows before this one, in the order of hotkey_table. A longer table needs
// this index, the back row and the row count raised with it.
constexpr std::size_t reset_row = 2;
constexpr std::size_t back_row = 3;

LauncherRect hotkey_row_box(std::size_t i) {
    // Rows start 20 apart but are 18 high, which leaves a gap of 2: row 0 covers 86 to 104 and row
    // 1 begins at 106.
    return {12, 86 + 20 * static_cast<float>(i), 296, 18};
}

// Gives no row for the gaps, so y = 105 selects nothing. The right edge, 308, is the box's left
// edge of 12 plus its width of 296.
std::optional<std::size_t> hotkey_row_at(float x, float y) {
    if (!(x >= 12 && x < 308))
        return std::nullopt;
    for (std::size_t i = 0; i < row_count; ++i) {
        auto box = hotkey_row_box(i);
        if (y >= box.y && y < box.y + box.h)
            return i;
    }
    return std::nullopt;
}

void clear_binding(std::size_t row) {
    auto keys = hotkey_bindings();
    // A key of 0 stands for a hotkey that is turned off. The other bindings are stored back
    // unchanged.
    keys[row] = 0;
    store_hotkey_bindings(keys);
    log_line(fmt::format("launcher: hotkey {} turned off", hotkey_table[row].name));
}

} // namespace

// For a hotkey row this only starts the capture, and the key that follows goes to the selected
// row, not to the argument. The caller must therefore have selected the row first.
void HotkeyScreen::press(std::size_t row) {
    if (row == back_row) {
        done = true;
    } else if (row == reset_row) {
        HotkeyBindings defaults{};
        for (std::size_t i = 0; i < hotkey_table.size(); ++i)
            defaults[i] = hotkey_table[i].default_key;
        store_hotkey_bindings(defaults);
        log_line("launcher: hotkeys reset");
    } else {
        capturing = true;
    }
}

void HotkeyScreen::handle_event(SDL_Event const& event) {
    // Handled before the capture so that closing the window works even while a key is awaited.
    if (event.type == SDL_EVENT_QUIT) {
        done = true;
        return;
    }
    // While capturing, all other input is swallowed, so arrows and Enter can be bound instead of
    // moving the selection. The row also cannot change before the key arrives.
    if (capturing) {
        if (event.type == SDL_EVENT_KEY_DOWN) {
            capturing = false;
            // Escape cancels and keeps the old key, so it cannot be bound from this screen.
            if (event.key.key == SDLK_ESCAPE)
                return;
            set_hotkey(selected, event.key.key);
            log_line(fmt::format("launcher: hotkey {} set to {}", hotkey_table[selected].name,
                                 sdl_key_name(event.key.key)));
        } else if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN &&
                   event.gbutton.button == SDL_GAMEPAD_BUTTON_EAST) {
            capturing = false;
        }
        return;
    }
    auto move = [&](int by) {
        // Adding row_count first makes a step up from row 0 wrap to the last row: 0 + 4 - 1 = 3. A
        // step down from row 3 gives 8 % 4 = 0. The -1 becomes a huge unsigned value, but the sum
        // wraps back to the right one.
        selected = (selected + row_count + static_cast<std::size_t>(by)) % row_count;
    };
    auto clear = [&] {
        // The reset and back rows have no binding to clear, and their index would lie outside the
        // table.
        if (selected < hotkey_table.size())
            clear_binding(selected);
    };
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
        switch (event.key.key) {
        case SDLK_UP:
            return move(-1);
        case SDLK_DOWN:
            return move(1);
        case SDLK_RETURN:
        case SDLK_SPACE:
            return press(selected);
        case SDLK_BACKSPACE:
        case SDLK_DELETE:
            return clear();
        case SDLK_ESCAPE:
            done = true;
            return;
        default:
            return;
        }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        switch (event.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_DPAD_UP:
            return move(-1);
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
            return move(1);
        case SDL_GAMEPAD_BUTTON_SOUTH:
            return press(selected);
        case SDL_GAMEPAD_BUTTON_WEST:
            return clear();
        case SDL_GAMEPAD_BUTTON_EAST:
        case SDL_GAMEPAD_BUTTON_START:
            done = true;
            return;
        default:
            return;
        }
    case SDL_EVENT_MOUSE_MOTION:
        // Off the rows the last selection stays, so keyboard and gamepad can carry on from it.
        if (auto row = hotkey_row_at(event.motion.x, event.motion.y))
            selected = *row;
        return;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (auto row = hotkey_row_at(event.button.x, event.button.y)) {
            // Selecting comes before pressing, because the capture that press may start stores its
            // key for the selected row.
            selected = *row;
            press(*row);
        }
        return;
    default:
        return;
    }
}

void draw_hotkey_screen(LauncherCanvas& canvas, ProgramDescriptor const& program,
                        HotkeyScreen const& screen) {
    auto const& theme = current_launcher_theme();
    draw_launcher_background(canvas, theme);
    draw_title_bar(canvas, theme, program.title, program.version);
    draw_launcher_text(canvas, 16, 38, "Hotkeys", theme.text);
    draw_launcher_text(canvas, 16, 51, "The keys this port adds.", theme.dim);
    draw_launcher_text(canvas, 16, 64, "Move one that clashes with the game.", theme.dim);
    auto keys = hotkey_bindings();
    for (std::size_t i = 0; i < row_count; ++i) {
        auto box = hotkey_row_box(i);
        draw_row_box(canvas, theme, box, i == screen.selected);
        float y = 91 + 20 * static_cast<float>(i);
        if (i < hotkey_table.size()) {
            draw_launcher_text(canvas, 16, y, hotkey_table[i].label, theme.text);
            // Only the row being captured shows the prompt; the others keep showing their current
            // keys.
            std::string value = screen.capturing && i == screen.selected
                                    ? std::string("Press a key")
                                    : sdl_key_name(keys[i]);
            draw_launcher_text(canvas, right_aligned_x(value), y, value, theme.value);
        } else {
            std::string_view label = i == reset_row ? "Reset to defaults" : "Back";
            draw_launcher_text(canvas, centred_x(label), y, label, theme.text);
        }
    }
    std::string_view hint = screen.capturing ? "Press the new key, Esc to cancel"
                                             : "Enter: change  Del/X: none  Esc: back";
    draw_launcher_text(canvas, centred_x(hint), 220, hint, theme.dim);
}

void run_hotkey_screen(LauncherWindow& window, ProgramDescriptor const& program) {
    HotkeyScreen screen;
    SDL_Event event;
    while (!screen.done) {
        // Waiting events are all handled before a frame is drawn, so a burst of mouse movement
        // costs one redraw. After each event the loop tests done again, and what is still queued
        // then is left for whoever polls next.
        if (window.poll_event(event)) {
            screen.handle_event(event);
            continue;
        }
        draw_hotkey_screen(window, program, screen);
        window.present();
        // Limits the idle loop to about 60 frames a second.
        window.sdl().SDL_Delay(16);
    }
}

} // namespace recomp
