/*
 * Turns input into launcher state and makes the chosen game ready to run. handle_event() maps
 * keys, gamepad buttons, mouse and drops to press(), to a move of the selection or to a stored
 * path, and press() changes choices, rows or result. Dialog answers and drops only fill a slot;
 * take_picked_paths() empties the slots later and refreshes status, rows and selection. The
 * selection is an index into rows, so whatever replaces rows must set it again.
 * prepare_game_for_start() runs last and rewrites choices to the folders that the game will use.
 */
#include "host/launcher/launcher_loop.h"

#include "disc/src/disc_image.h"
#include "host/launcher/hotkey_screen.h"
#include "host/launcher/launcher_draw.h"
#include "host/launcher/launcher_progress.h"
#include "host/launcher/program_paths.h"
#include "host/launcher/settings.h"
#include "loader/folder_checks.h"
#include "loader/log.h"
#include "loader/release.h"
#include "sys/host_files.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>

namespace recomp {

namespace {

using Kind = LauncherRow::Kind;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char host_separator = '\\';
#else
constexpr char host_separator = '/';
#endif

void log_launcher(std::string_view text) {
    log_line(fmt::format("launcher: {}", text));
}

// An error or a cancel leaves the slot as it was, so a path stored earlier and not yet taken
// survives it.
void store_first_path(PickedPathSlot& slot, char const* const* filelist) {
    if (!filelist || !filelist[0])
        return;
    // zenity answers a cancel with one empty line.
    if (filelist[0][0] == '\0' && !filelist[1])
        return;
    slot.store(sys::utf8_replacing_invalid(filelist[0]));
}

// The error_code overload keeps a missing or unreadable path from throwing; it counts as no
// folder.
bool is_folder(fs::path const& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Opens the image just to see whether that works; the opened image is dropped at once.
bool opens_as_image(fs::path const& path) {
    return std::holds_alternative<disc::DiscImage>(disc::open_disc_image(path));
}

bool has_problems(ProgramDescriptor const& program, fs::path const& folder) {
    return check_game_folder(program, folder).has_value();
}

// The step of a click: its left end steps back, its right end forward.
int click_step(std::optional<std::string> const& value, float x) {
    // A row without a value has no arrows to hit, so a click on it is a plain press.
    if (!value)
        return 0;
    // The value is drawn from x0 as "< ... >", so the left arrow moves with the length of the text
    // while the right one stays put. With x0 at 200, x from 192 up to but not including 212 steps
    // back.
    float x0 = right_aligned_x(*value);
    if (x >= x0 - 8 && x < x0 + 12)
        return -1;
    if (x >= 292 && x < 312)
        return 1;
    return 0;
}

// The count must not be zero, which the callers check first. An index past the end is brought into
// range before the step: 7 of 3 entries counts as 1.
uint64_t stepped_index(uint64_t index, int step, std::size_t count) {
    auto n = static_cast<int64_t>(count);
    auto next = (static_cast<int64_t>(index % count) + step) % n;
    // The remainder keeps the sign of a negative number: index 0, step -1 and count 3 give -1, and
    // adding 3 makes it 2.
    return static_cast<uint64_t>(next < 0 ? next + n : next);
}

} // namespace

void PickedPathSlot::store(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

// Reading and emptying happen under one lock, so a path is handed out once and a store() from
// another thread can't fall in between.
std::optional<std::string> PickedPathSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(path_, std::nullopt);
}

// Takes the answers of both the folder and the file dialog as well as dropped files, since
// resolve_picked_path() sorts out which kind it got.
PickedPathSlot& picked_path_slot() {
    static PickedPathSlot slot;
    return slot;
}

// Kept apart from the other slot because a path from here sets choices.disc and leaves
// choices.folder alone.
PickedPathSlot& picked_disc_slot() {
    static PickedPathSlot slot;
    return slot;
}

extern "C" void folder_picked_callback(void*, char const* const* filelist, int) {
    store_first_path(picked_path_slot(), filelist);
}

extern "C" void disc_picked_callback(void*, char const* const* filelist, int) {
    store_first_path(picked_disc_slot(), filelist);
}

// Tries the path itself if it is a folder, then its parent, then the program's folder. With
// /games/x/disc.iso the result is /games/x/ on a host that separates with a slash. If all three
// fail the text stays empty, which press() turns into a null location.
std::optional<std::string> launcher_default_location(std::string_view path) {
    // The result is handed on as a C string, which a NUL would cut short.
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    auto host = sys::host_name_from_utf8(path);
    std::string text;
    if (!path.empty() && is_folder(host)) {
        text = absolute_path_text(path);
    } else if (auto parent = sys::parent_folder(host);
               !path.empty() && parent && is_folder(*parent)) {
        text = absolute_path_text(sys::path_text(*parent));
    } else if (auto folder = program_folder()) {
        text = absolute_path_text(sys::path_text(*folder));
    }
    // A dialog opens in no folder from a name without its separator.
    if (!text.empty() && text.back() != host_separator)
        text += host_separator;
    return text;
}

// The order of the tests matters. An image that opens stands for itself; otherwise the search goes
// on from the folder, or from the folder that holds the picked file. A folder with problems is
// still returned when nothing better turns up, so that game_status() can report on it.
std::string resolve_picked_path(ProgramDescriptor const& program, std::string const& path) {
    log_launcher(fmt::format("picked {}", path));
    auto host = sys::host_name_from_utf8(path);
    if (disc::is_disc_image(host) && opens_as_image(host))
        return path;
    fs::path p = is_folder(host) ? host : sys::parent_folder(host).value_or(fs::path());
    // The drive is looked up just for a folder that can't be written, and a device found here wins
    // over whatever the folder holds.
    if (is_folder(p) && !disc::folder_is_writable(p)) {
        if (auto device = disc::cd_drive_device(p))
            return *device;
    }
    bool problems = has_problems(program, p);
    if (problems) {
        // An image that is found but doesn't open is passed over, and the parent gets its turn.
        if (auto image = disc::find_image_in_folder(p); image && opens_as_image(*image))
            return sys::path_text(*image);
        // Covers a pick one level too deep, such as /games/x/data when /games/x is the folder that
        // passes the check.
        auto parent = sys::parent_folder(p);
        if (parent && !has_problems(program, *parent))
            return sys::path_text(*parent);
    }
    return sys::path_text(p);
}

// Gives the first row of the kind in the list now shown. The main and the advanced list hold
// different rows, so Start, for one, is not found while the advanced list is up.
std::optional<std::size_t> LauncherLoop::row_index(Kind kind) const {
    auto found = std::find_if(rows.begin(), rows.end(),
                              [&](LauncherRow const& row) { return row.kind == kind; });
    if (found == rows.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - rows.begin());
}

void LauncherLoop::select_after_status() {
    if (status.good)
        selected = row_index(Kind::Start).value_or(0);
    else
        selected = row_index(Kind::Disc).value_or(0);
}

// Leaves selected untouched although it may now point at another row or past the end, so each
// caller sets it right afterwards.
void LauncherLoop::rebuild_main_rows() {
    rows = build_launcher_rows(program, choices.folder, false);
    advanced = false;
}

void LauncherLoop::handle_event(SDL_Event const& event) {
    auto move = [&](int by) {
        if (rows.empty())
            return;
        // Adding the row count first keeps the sum from going below zero: from row 0 of 5, a move
        // by -1 gives 0 + 5 - 1 = 4, the last row.
        selected = (selected + rows.size() + static_cast<std::size_t>(by)) % rows.size();
    };
    auto back_or_quit = [&] {
        if (!advanced) {
            result = Result::Quit;
            return;
        }
        rebuild_main_rows();
        selected = row_index(Kind::Advanced).value_or(0);
    };
    // The Start row exists only in the main list, so that list has to come back before the row can
    // be looked up and pressed.
    auto start_from_anywhere = [&] {
        rebuild_main_rows();
        selected = row_index(Kind::Start).value_or(0);
        press(selected, 0);
    };
    // Moving the mouse only selects; a click also presses. A point outside the rows keeps the old
    // selection.
    auto point = [&](float x, float y, bool pressed) {
        auto row = launcher_row_at(x, y, rows.size(), advanced);
        if (!row)
            return;
        selected = *row;
        if (pressed)
            press(*row, click_step(row_value_text(program, rows[*row], choices), x));
    };
    switch (event.type) {
    case SDL_EVENT_QUIT:
        result = Result::Quit;
        return;
    case SDL_EVENT_KEY_DOWN:
        switch (event.key.key) {
        case SDLK_ESCAPE:
            return back_or_quit();
        case SDLK_RETURN:
        case SDLK_SPACE:
            return press(selected, 0);
        case SDLK_UP:
            return move(-1);
        case SDLK_DOWN:
            return move(1);
        case SDLK_LEFT:
            return press(selected, -1);
        case SDLK_RIGHT:
            return press(selected, 1);
        default:
            return;
        }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        switch (event.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_EAST:
            return back_or_quit();
        case SDL_GAMEPAD_BUTTON_SOUTH:
            return press(selected, 0);
        case SDL_GAMEPAD_BUTTON_DPAD_UP:
            return move(-1);
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
            return move(1);
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
            return press(selected, -1);
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
            return press(selected, 1);
        case SDL_GAMEPAD_BUTTON_START:
            return start_from_anywhere();
        default:
            return;
        }
    case SDL_EVENT_MOUSE_MOTION:
        return point(event.motion.x, event.motion.y, false);
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        return point(event.button.x, event.button.y, true);
    case SDL_EVENT_DROP_FILE:
        if (event.drop.data)
            picked_path_slot().store(sys::utf8_replacing_invalid(event.drop.data));
        return;
    case SDL_EVENT_GAMEPAD_ADDED:
        // SDL sends button events just for gamepads that have been opened.
        window.sdl().SDL_OpenGamepad(event.gdevice.which);
        return;
    default:
        return;
    }
}

// Step 0 is a plain press, by key, button or click; -1 and 1 come from left and right or from the
// arrows of a value.
void LauncherLoop::press(std::size_t index, int step) {
    if (index >= rows.size())
        return;
    // A copy, because the branches below replace rows and would leave a reference dangling.
    LauncherRow row = rows[index];
    if (!advanced && row.kind == Kind::Advanced && step == 0) {
        rows = build_launcher_rows(program, choices.folder, true);
        selected = 0;
        advanced = true;
        return;
    }
    if (advanced && row.kind == Kind::Back && step == 0) {
        rebuild_main_rows();
        selected = row_index(Kind::Advanced).value_or(0);
        return;
    }
    log_launcher(fmt::format("pressed {}, step {}", row_name(row), step));
    // A plain press moves a value forward like a step of 1. The rows that only react to a plain
    // press test step itself instead.
    int s = step == 0 ? 1 : step;
    bool software = renderer_is_software(program, choices.renderer);
    auto const& sdl = window.sdl();
    // The dialog's answer comes through the callback and not from this call, so choices stay as
    // they are until take_picked_paths() runs.
    auto open_dialog = [&](SDL_DialogFileCallback callback, std::string_view start, bool folder) {
        auto location = launcher_default_location(start);
        char const* text = location && !location->empty() ? location->c_str() : nullptr;
        if (folder)
            sdl.SDL_ShowOpenFolderDialog(callback, nullptr, window.window(), text, false);
        else
            sdl.SDL_ShowOpenFileDialog(callback, nullptr, window.window(), nullptr, 0, text, false);
    };
    auto toggle = [](std::vector<bool>& flags, std::size_t i) {
        if (i < flags.size())
            flags[i] = !flags[i];
    };
    switch (row.kind) {
    case Kind::Folder:
        return open_dialog(folder_picked_callback, choices.folder, true);
    case Kind::File:
        return open_dialog(folder_picked_callback, choices.folder, false);
    case Kind::Disc:
        return open_dialog(disc_picked_callback,
                           choices.disc.empty() ? choices.folder : choices.disc, false);
    case Kind::Scale:
        if (!software) {
            // The signed 64-bit sum lets a step below 1 show as such instead of wrapping. The
            // scale runs round from 1 to 6: 6 + 1 gives 1, and 1 - 1 gives 6.
            auto scale = static_cast<int64_t>(choices.scale) + s;
            choices.scale = scale < 1 ? 6 : scale > 6 ? 1 : static_cast<uint32_t>(scale);
        }
        return;
    case Kind::Drawing:
        if (!software)
            choices.processor_3d = !choices.processor_3d;
        return;
    case Kind::Display:
        choices.fullscreen = !choices.fullscreen;
        return;
    case Kind::Renderer:
        if (!program.renderers.empty())
            choices.renderer = stepped_index(choices.renderer, s, program.renderers.size());
        return;
    case Kind::Language:
        if (!program.languages.empty())
            choices.language = stepped_index(choices.language, s, program.languages.size());
        return;
    case Kind::Switch:
        return toggle(choices.option_flags, row.index);
    case Kind::Mod:
        return toggle(choices.mod_flags, row.index);
    case Kind::Files:
        choices.files_in_pref_folder = !choices.files_in_pref_folder;
        return;
    case Kind::SkipLauncher:
        if (status.good)
            choices.skip_launcher = !choices.skip_launcher;
        return;
    case Kind::Hotkeys:
        if (step == 0)
            run_hotkey_screen(window, program);
        return;
    case Kind::Start:
        // Only records the wish to start; the unpacking and copying are done by
        // prepare_game_for_start().
        if (step == 0 && status.good)
            result = Result::Start;
        return;
    case Kind::Quit:
        if (step == 0)
            result = Result::Quit;
        return;
    case Kind::Advanced:
    case Kind::Back:
        return;
    }
}

// The folder goes first, so when both slots are full the status after the disc is worked out with
// the new folder.
void LauncherLoop::take_picked_paths() {
    if (auto path = picked_path_slot().take()) {
        choices.folder = resolve_picked_path(program, *path);
        status = game_status(program, choices);
        log_launcher(status.text);
        notice = check_duplicate_names(sys::host_name_from_utf8(choices.folder));
        // The folder decides whether there is a Disc row, so the rows must be rebuilt before
        // select_after_status() looks one up.
        rebuild_main_rows();
        select_after_status();
    }
    if (auto disc = picked_disc_slot().take()) {
        log_launcher(fmt::format("picked the disc {}", *disc));
        choices.disc = *disc;
        status = game_status(program, choices);
        log_launcher(status.text);
        select_after_status();
    }
}

// An installed copy gets its disc ready first, then the game folder is unpacked if it is an image,
// and last it is copied if it can't be written. Each step stores its result in choices, and the
// first failure ends the work.
bool LauncherLoop::prepare_game_for_start() {
    auto fail = [&](std::string const& text, std::optional<std::size_t> row) {
        // A bad status also makes the Start row do nothing in press() until the status is worked
        // out anew.
        status = {text, false};
        log_launcher(text);
        selected = row.value_or(0);
        return false;
    };
    auto progress_for = [&](std::string label) {
        // Shared, so that copies of the returned callback work on one last_percent and don't
        // redraw the same percentage.
        auto progress = std::make_shared<LauncherProgress>();
        progress->canvas = &window;
        progress->program = &program;
        progress->label = std::move(label);
        progress->drop_events = [this] {
            SDL_Event event;
            while (window.sdl().SDL_PollEvent(&event)) {
            }
        };
        return [progress](uint64_t done, uint64_t total) {
            draw_progress_screen(*progress, done, total);
        };
    };

    if (is_installed_copy_cached(program, choices.folder)) {
        auto disc_row = row_index(Kind::Disc);
        auto found = find_installed_disc_cached(program, choices.disc);
        if (auto* error = std::get_if<std::string>(&found))
            return fail(*error, disc_row);
        auto disc = std::get<fs::path>(found);
        // The test is only for the log; the call below is made for a folder too, and choices.disc
        // takes the folder it reports.
        if (disc::is_disc_image(disc))
            log_launcher("unpacking the installed copy's disc");
        auto unpacked = unpack_disc_if_needed(program, disc, progress_for("Unpacking the disc"));
        if (unpacked.error)
            return fail(*unpacked.error, disc_row);
        choices.disc = sys::path_text(unpacked.folder);
    }
    auto folder = sys::host_name_from_utf8(choices.folder);
    if (disc::is_disc_image(folder)) {
        log_launcher("unpacking the disc image");
        auto unpacked = unpack_disc_if_needed(program, folder, progress_for("Unpacking the disc"));
        if (unpacked.error)
            return fail(*unpacked.error, 0);
        // The unpacked folder still has to pass the test for writing below, so folder must be
        // updated along with choices.
        folder = unpacked.folder;
        choices.folder = sys::path_text(folder);
    }
    if (!disc::folder_is_writable(folder)) {
        log_launcher("copying the read-only game folder");
        auto copied =
            writable_game_folder(program, folder, progress_for("Copying the game from the disc"));
        if (copied.error)
            return fail(*copied.error, 0);
        choices.folder = sys::path_text(copied.folder);
    }
    return true;
}

void LauncherLoop::draw() {
    // The screen builds its own rows from choices.folder and advanced, so selected marks the right
    // one only while rows was built from the same two.
    LauncherScreen screen{&choices, &status, &notice, selected, advanced};
    draw_launcher_screen(window, current_launcher_theme(), program, screen);
}

} // namespace recomp
