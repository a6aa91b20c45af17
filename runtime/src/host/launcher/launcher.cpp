/*
 * Decides whether the launcher window appears at start-up, runs it, and hands back the player's
 * choices. Both the skip decision and the window run begin by laying the saved settings over a
 * LaunchChoices, so the window can open on the same state that the decision looked at. The window
 * run is a poll, act, draw loop around LauncherLoop, whose result field ends it. The picture
 * function draws a single frame through the same LauncherLoop and writes it as a PNG, without
 * entering that loop.
 */
#include "host/launcher/launcher.h"

#include "disc/src/disc_image.h"
#include "host/launcher/game_status.h"
#include "host/launcher/launcher_loop.h"
#include "host/launcher/launcher_screens.h"
#include "host/launcher/launcher_theme.h"
#include "host/launcher/launcher_window.h"
#include "host/launcher/settings.h"
#include "host/script/png.h"
#include "host/script/script.h"
#include "loader/start.h"
#include "sys/host_files.h"
#include "sys/keyboard.h"

#include "loader/crash_report.h"
#include "loader/log.h"
#include "sys/ascii.h"
#include "sys/platform.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <string_view>

namespace recomp {

namespace {

using sys::equals_ignoring_ascii_case;

// Writes by length, so the view needs no terminating zero, and adds no newline: callers bring
// their own. The flush makes the line visible at once even when stdout is a pipe.
void print_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The name after the first step of the script that begins with "launcher:"; later ones are
// ignored.
std::optional<std::string> first_picture_step(std::string_view script) {
    for (auto const& step : script_steps(script)) {
        // The 9 below is the length of "launcher:", so "launcher:main" gives "main". A bare
        // "launcher:" gives an empty name, which is still a found step and not nullopt.
        if (step.starts_with("launcher:"))
            return step.substr(9);
    }
    return std::nullopt;
}

bool has_switch(std::span<std::string const> arguments, std::string_view name) {
    // Compares whole arguments: "--PLAY" matches "--play", but "--play=1" does not.
    return std::any_of(arguments.begin(), arguments.end(), [&](std::string const& argument) {
        return equals_ignoring_ascii_case(argument, name);
    });
}

} // namespace

bool launcher_wanted(std::span<std::string const> arguments) {
    // A script that isn't valid UTF-8 counts as no script here, so the later tests still decide.
    if (auto script = sys::get_environment("RECOMP_SCRIPT");
        script && sys::is_valid_utf8(*script) && !is_blank_text(*script))
        return false;
    if (has_switch(arguments, "--play"))
        return false;
    if (sys::get_environment("RECOMP_HEADLESS"))
        return false;
    return true;
}

bool launcher_skip_decision(ProgramDescriptor const& program,
                            std::span<std::string const> arguments, LaunchChoices& choices) {
    return launcher_skip_decision(program, arguments, choices, sys::shift_key_held);
}

bool launcher_skip_decision(ProgramDescriptor const& program,
                            std::span<std::string const> arguments, LaunchChoices& choices,
                            std::function<bool()> const& shift_held) {
    // Tested before the settings are read, so on this path choices comes back untouched. Every
    // later return leaves the saved settings in it, even when the answer is false.
    if (has_switch(arguments, "--launcher"))
        return false;
    parse_settings(program, arguments, choices, game_folder_argument(arguments).has_value());
    if (!choices.skip_launcher)
        return false;
    // Asked only once skipping is known to be on, so the key state has no effect, and no log line,
    // otherwise.
    if (shift_held()) {
        log_line("launcher: Shift held: showing the launcher");
        return false;
    }
    auto status = detect_release(program, choices.folder);
    if (!status.good) {
        log_line(fmt::format("launcher: launcher skipping is on, but the game folder no longer "
                             "checks out ({}): showing it",
                             status.text));
        return false;
    }
    auto folder = sys::host_name_from_utf8(choices.folder);
    // A recognised release is not enough: a disc image or a folder that can't be written to still
    // goes through the launcher.
    if (disc::is_disc_image(folder) || !disc::folder_is_writable(folder))
        return false;
    log_line("launcher: skipped, as chosen; --launcher or Shift at start brings it back");
    log_launcher_summary(program, choices);
    return true;
}

LauncherOutcome run_launcher(ProgramDescriptor const& program,
                             std::span<std::string const> arguments, LaunchChoices choices) {
    parse_settings(program, arguments, choices, game_folder_argument(arguments).has_value());
    set_launcher_theme(program.launcher_theme);
    log_launcher_summary(program, choices);

    log_line("launcher: opening the window");
    std::string reason;
    auto window = open_launcher_window(program, reason);
    if (!window) {
        log_line(fmt::format("launcher: no window: {}", reason));
        // The caller still gets the choices with the settings applied, so it can go on without a
        // window.
        return {LauncherOutcome::Kind::NoWindow, std::move(choices)};
    }

    log_line("launcher: window open, checking the game");
    LauncherLoop loop{*window, program, choices};
    loop.rebuild_main_rows();
    // The status has to be in place before it is logged and before select_after_status runs.
    loop.status = game_status(program, choices);
    log_line(fmt::format("launcher: {}", loop.status.text));
    loop.notice = check_duplicate_names(sys::host_name_from_utf8(choices.folder));
    loop.select_after_status();

    using Result = LauncherLoop::Result;
    while (true) {
        SDL_Event event;
        // Drains the queue once per frame, but stops as soon as an event sets a result, so events
        // queued behind a start or a quit are not handled in that pass.
        while (loop.result == Result::Stay && window->poll_event(event))
            loop.handle_event(event);
        loop.take_picked_paths();
        // Start is only a request until the game is prepared. On failure the result returns to
        // Stay, so the break below is not taken and the window keeps running.
        if (loop.result == Result::Start && !loop.prepare_game_for_start())
            loop.result = Result::Stay;
        if (loop.result != Result::Stay)
            break;
        loop.draw();
        // Waits 16 ms per pass, which holds the loop to about 60 frames a second at most and keeps
        // an idle launcher from using a whole core.
        window->sdl().SDL_Delay(16);
    }

    bool start = loop.result == Result::Start;
    log_line(start ? "launcher: closing to start the game" : "launcher: closing, the player quit");
    log_launcher_summary(program, choices);
    window->close();
    // Quitting returns before write_settings, so this function saves the choices only when the
    // game is to start.
    if (!start)
        return {LauncherOutcome::Kind::Quit, std::move(choices)};
    // Must precede the return, which moves choices away.
    write_settings(program, choices);
    return {LauncherOutcome::Kind::StartGame, std::move(choices)};
}

void save_launcher_picture(ProgramDescriptor const& program, LaunchChoices const& choices) {
    auto script = sys::get_environment("RECOMP_SCRIPT");
    if (!script || !sys::is_valid_utf8(*script))
        return;
    auto name = first_picture_step(*script);
    if (!name)
        return;
    set_launcher_theme(program.launcher_theme);
    std::string reason;
    auto window = open_launcher_window(program, reason);
    if (!window) {
        print_line("no window for the launcher's picture\n");
        return;
    }

    // The caller's choices are const, so the loop works on a copy and nothing it changes reaches
    // the caller.
    LaunchChoices shown = choices;
    LauncherLoop loop{*window, program, shown};
    loop.rebuild_main_rows();
    loop.selected = loop.row_index(LauncherRow::Kind::Start).value_or(0);
    // The flag covers both the status and the drawing, and is cleared straight after so that it
    // doesn't outlast this picture.
    set_launcher_picture_flag(true);
    loop.status = game_status(program, shown);
    loop.draw();
    set_launcher_picture_flag(false);

    auto out = sys::get_environment("RECOMP_OUT");
    std::string folder = out && sys::is_valid_utf8(*out) ? *out : std::string(".");
    std::string path = fmt::format("{}/{}.png", folder, *name);
    auto const& sdl = window->sdl();
    // The name becomes part of a file path, so it is checked before anything is written; a refused
    // name only appears in the message.
    if (!is_plain_picture_name(*name)) {
        print_line(fmt::format("couldn't write {}: {}\n", path, not_plain_picture_name));
    } else if (SDL_Surface* read = sdl.SDL_RenderReadPixels(window->renderer(), nullptr)) {
        // RGB24 gives the three bytes per pixel that the buffer below is sized for, whatever
        // format the renderer returned.
        if (SDL_Surface* rgb = sdl.SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGB24)) {
            auto width = static_cast<std::size_t>(std::max(rgb->w, 0));
            auto height = static_cast<std::size_t>(std::max(rgb->h, 0));
            std::vector<uint8_t> pixels(width * height * 3);
            auto const* rows = static_cast<uint8_t const*>(rgb->pixels);
            // Copied row by row because a surface's pitch may exceed width * 3: a 321-pixel row
            // holds 963 bytes but may be padded to 964. The PNG buffer has no padding.
            for (std::size_t y = 0; y < height; ++y)
                std::copy_n(rows + y * static_cast<std::size_t>(rgb->pitch), width * 3,
                            pixels.begin() + static_cast<std::ptrdiff_t>(y * width * 3));
            if (write_png(sys::host_name_from_utf8(path), static_cast<uint32_t>(width),
                          static_cast<uint32_t>(height), pixels))
                print_line(fmt::format("launcher saved as {}.png\n", *name));
            sdl.SDL_DestroySurface(rgb);
        }
        sdl.SDL_DestroySurface(read);
    }
    window->close();
}

void read_settings_hotkeys(ProgramDescriptor const& program) {
    auto text = settings_text(program.title);
    if (!text)
        return;
    // Only the hotkey lines: a program without its launcher still has the player's keys.
    LaunchChoices ignored;
    // Only the title is filled in, so no options or mods are described, and the choices that are
    // read land in a local that is dropped.
    ProgramDescriptor hotkeys_only{};
    hotkeys_only.title = program.title;
    apply_settings_text(hotkeys_only, *text, {}, ignored, true);
}

} // namespace recomp
