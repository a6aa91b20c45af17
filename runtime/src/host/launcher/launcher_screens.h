#pragma once

#include "host/launcher/game_status.h"
#include "host/launcher/launcher.h"
#include "host/launcher/launcher_canvas.h"
#include "host/launcher/launcher_theme.h"
#include "loader/profile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The launcher's two lists of rows, their layout, their value texts and one whole frame of them.
namespace recomp {

struct LauncherRow {
    enum class Kind {
        Folder,
        File,
        Disc,
        Scale,
        Drawing,
        Display,
        Renderer,
        Language,
        Switch,
        Mod,
        Files,
        SkipLauncher,
        Hotkeys,
        Advanced,
        Back,
        Start,
        Quit,
    };
    Kind kind = Kind::Folder;
    std::size_t index = 0; // the option or mod of a Switch or Mod row

    bool operator==(LauncherRow const&) const = default;
};

// The row as log lines name it: "Scale", "Mod(2)".
std::string row_name(LauncherRow row);

std::vector<LauncherRow> build_launcher_rows(ProgramDescriptor const& program,
                                             std::string_view folder, bool advanced);

// Row i's box in a list of n rows; the main screen's first row is the big folder box.
LauncherRect launcher_row_box(std::size_t i, std::size_t n, bool advanced);

// The y of a text line centred in the box.
float row_text_line(LauncherRect box);

// The row under a point of the canvas, if any.
std::optional<std::size_t> launcher_row_at(float x, float y, std::size_t n, bool advanced);

// "< {} >" around the row's value; none for rows without one.
std::optional<std::string> row_value_text(ProgramDescriptor const& program, LauncherRow row,
                                          LaunchChoices const& choices);

// The game folder's text as the folder box shows it: one line, or two split at a separator.
std::vector<std::string> folder_lines(std::string_view path_text);

// The status text, cut to "..." and its end when it is longer than the box holds.
std::string cut_status_text(std::string_view text);

// A disc's file name, cut to its start and "..." when it is too long.
std::string cut_disc_name(std::string_view name);

struct LauncherScreen {
    LaunchChoices const* choices = nullptr;
    GameStatus const* status = nullptr;
    std::optional<std::string> const* notice = nullptr;
    std::size_t selected = 0;
    bool advanced = false;
};

// Draws one whole frame and presents it, unless a launcher picture is being taken.
void draw_launcher_screen(LauncherCanvas& canvas, LauncherTheme const& theme,
                          ProgramDescriptor const& program, LauncherScreen const& screen);

// While set, draw_launcher_screen doesn't present.
void set_launcher_picture_flag(bool taking);

} // namespace recomp
