#pragma once

#include "loader/profile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The launcher's entry points as start-up calls them.
namespace recomp {

// The start-up choices, handed to the launcher and back.
struct LaunchChoices {
    std::string folder;             // the game folder, or an image or drive holding the game
    std::string disc;               // an installed copy's disc; empty for none
    std::vector<bool> option_flags; // one per ProgramOption, in table order
    std::vector<bool> mod_flags;    // one per ModEntry, in table order
    uint64_t renderer = 0;          // may lie past an empty table
    uint64_t language = 0;
    uint32_t scale = 3;
    bool fullscreen = false;
    bool processor_3d = false;
    bool files_in_pref_folder = false;
    bool skip_launcher = false;

    bool operator==(LaunchChoices const&) const = default;
};

// Whether the launcher may run: not in scripted runs (RECOMP_SCRIPT holds more than white
// space), not in headless runs (RECOMP_HEADLESS present) and not with "--play".
bool launcher_wanted(std::span<std::string const> arguments);

// Applies the saved settings and tells whether they skip the launcher this time: "--launcher" or
// Shift held shows it, and so does a saved game folder that no longer checks out or that needs
// the launcher to unpack or copy it.
bool launcher_skip_decision(ProgramDescriptor const& program,
                            std::span<std::string const> arguments, LaunchChoices& choices);
bool launcher_skip_decision(ProgramDescriptor const& program,
                            std::span<std::string const> arguments, LaunchChoices& choices,
                            std::function<bool()> const& shift_held);

struct LauncherOutcome {
    enum class Kind { StartGame, Quit, NoWindow };
    Kind kind = Kind::NoWindow;
    LaunchChoices choices; // to start with; as the settings left them without a window
};

// Runs the launcher window until the player starts the game or quits. The arguments are the
// program's, which tell whether a game folder was named.
LauncherOutcome run_launcher(ProgramDescriptor const& program,
                             std::span<std::string const> arguments, LaunchChoices choices);

// Saves a picture of the launcher for the first "launcher:" step of RECOMP_SCRIPT.
void save_launcher_picture(ProgramDescriptor const& program, LaunchChoices const& choices);

// Loads the hotkey bindings of the launcher's settings file; the defaults stay without one.
void read_settings_hotkeys(ProgramDescriptor const& program);

} // namespace recomp
