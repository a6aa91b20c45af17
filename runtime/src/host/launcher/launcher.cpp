#include "host/launcher/launcher.h"

#include "disc/src/disc_image.h"
#include "host/launcher/game_status.h"
#include "host/launcher/settings.h"
#include "loader/start.h"
#include "sys/host_files.h"
#include "sys/keyboard.h"

#include "loader/crash_report.h"
#include "loader/log.h"
#include "sys/ascii.h"
#include "sys/platform.h"

#include <algorithm>
#include <fmt/format.h>
#include <string_view>

namespace recomp {

namespace {

using sys::equals_ignoring_ascii_case;

bool has_switch(std::span<std::string const> arguments, std::string_view name) {
    return std::any_of(arguments.begin(), arguments.end(), [&](std::string const& argument) {
        return equals_ignoring_ascii_case(argument, name);
    });
}

} // namespace

bool launcher_wanted(std::span<std::string const> arguments) {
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
    if (has_switch(arguments, "--launcher"))
        return false;
    parse_settings(program, arguments, choices, game_folder_argument(arguments).has_value());
    if (!choices.skip_launcher)
        return false;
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
    if (disc::is_disc_image(folder) || !disc::folder_is_writable(folder))
        return false;
    log_line("launcher: skipped, as chosen; --launcher or Shift at start brings it back");
    log_launcher_summary(program, choices);
    return true;
}

std::optional<LaunchChoices> run_launcher(ProgramDescriptor const&, LaunchChoices choices) {
    log_line("launcher: no window: the runtime doesn't have the launcher window yet");
    return choices;
}

void save_launcher_picture(ProgramDescriptor const&, LaunchChoices const&) {}

void read_settings_hotkeys(ProgramDescriptor const& program) {
    auto text = settings_text(program.title);
    if (!text)
        return;
    // Only the hotkey lines: a program without its launcher still has the player's keys.
    LaunchChoices ignored;
    ProgramDescriptor hotkeys_only{};
    hotkeys_only.title = program.title;
    apply_settings_text(hotkeys_only, *text, {}, ignored, true);
}

} // namespace recomp
