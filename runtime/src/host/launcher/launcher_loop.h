#pragma once

#include "host/launcher/game_status.h"
#include "host/launcher/launcher.h"
#include "host/launcher/launcher_screens.h"
#include "host/launcher/launcher_window.h"
#include "loader/profile.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces of the launcher's main loop: the dialogs' slots, what a picked path becomes, and the
// preparation that makes the chosen game runnable before it starts.
namespace recomp {

// A path handed over from SDL's dialog thread; a newer one replaces one not yet taken.
class PickedPathSlot {
public:
    void store(std::string path);
    std::optional<std::string> take();

private:
    std::mutex mutex_;
    std::optional<std::string> path_;
};

PickedPathSlot& picked_path_slot();
PickedPathSlot& picked_disc_slot();

// SDL's dialog callbacks: the first chosen path into its slot. No list is an error, and no entry
// or a lone empty one a cancel.
extern "C" void folder_picked_callback(void* userdata, char const* const* filelist, int filter);
extern "C" void disc_picked_callback(void* userdata, char const* const* filelist, int filter);

// The folder a dialog starts in, ending in the host's separator; none for a text holding NUL.
std::optional<std::string> launcher_default_location(std::string_view path);

// The game folder that a picked file, folder or image stands for.
std::string resolve_picked_path(ProgramDescriptor const& program, std::string const& path);

struct LauncherLoop {
    enum class Result { Stay, Start, Quit };

    LauncherLoop(LauncherWindow& window, ProgramDescriptor const& program, LaunchChoices& choices)
        : window(window), program(program), choices(choices) {}

    LauncherWindow& window;
    ProgramDescriptor const& program;
    LaunchChoices& choices;
    std::vector<LauncherRow> rows;
    std::size_t selected = 0;
    bool advanced = false;
    GameStatus status;
    std::optional<std::string> notice;
    Result result = Result::Stay;

    // The Start row when the status is good, else the Disc row, else row 0.
    void select_after_status();
    void rebuild_main_rows();
    std::optional<std::size_t> row_index(LauncherRow::Kind kind) const;

    void handle_event(SDL_Event const& event);
    void press(std::size_t row, int step);
    void take_picked_paths();
    // Fetches, unpacks or copies what the game needs; false with the failure as the status.
    bool prepare_game_for_start();
    void draw();
};

} // namespace recomp
