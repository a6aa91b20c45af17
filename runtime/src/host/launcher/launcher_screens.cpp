/*
 * Decides which rows the launcher shows, where each one lies and what it says, and draws them.
 * build_launcher_rows() sets the order, and launcher_row_box() places each row both for drawing
 * and for launcher_row_at(), so a click lands on what is seen. row_value_text() likewise serves
 * both the drawing and the code that finds a value's arrows. Long paths, status texts and disc
 * names are cut by characters rather than bytes, so that no UTF-8 sequence is split.
 */
#include "host/launcher/launcher_screens.h"

#include "host/launcher/launcher_draw.h"
#include "host/launcher/settings.h"
#include "sys/ascii.h"
#include "sys/host_files.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>

namespace recomp {

namespace {

using Kind = LauncherRow::Kind;

// While this is set, draw_launcher_screen() leaves its finished frame unpresented. Relaxed access
// is enough because no other data is published through the flag.
std::atomic<bool> taking_picture{false};

// Both the Scale row and the Drawing row depend on this.
bool has_glide_renderer(ProgramDescriptor const& program) {
    return std::any_of(program.renderers.begin(), program.renderers.end(),
                       [](RendererEntry const& entry) {
                           return sys::equals_ignoring_ascii_case(entry.name, "glide");
                       });
}

// Back is always added, so a list of one row means that there is nothing advanced to set;
// build_launcher_rows() relies on that.
std::vector<LauncherRow> advanced_rows(ProgramDescriptor const& program) {
    std::vector<LauncherRow> rows;
    if (has_glide_renderer(program))
        rows.push_back({Kind::Drawing});
    if (program.renderers.size() > 1)
        rows.push_back({Kind::Renderer});
    for (std::size_t i = 0; i < program.mods.size(); ++i) {
        // The index is the mod's place in program.mods, not among the rows, because it also picks
        // the flag in choices.mod_flags.
        if (program.mods[i].advanced)
            rows.push_back({Kind::Mod, i});
    }
    rows.push_back({Kind::Back});
    return rows;
}

// The index of a Switch or Mod row is used without a check and must lie within the program's
// options or mods.
std::string_view row_label(ProgramDescriptor const& program, LauncherRow row) {
    switch (row.kind) {
    case Kind::Folder:
        return "Game files";
    case Kind::File:
        return "Choose a disc image or game file";
    case Kind::Disc:
        return "CD";
    case Kind::Scale:
        return "3D resolution";
    case Kind::Drawing:
        return "3D drawn by";
    case Kind::Display:
        return "Display";
    case Kind::Renderer:
        return "Renderer";
    case Kind::Language:
        return "Text language";
    case Kind::Switch:
        return program.options[row.index].label;
    case Kind::Mod:
        return program.mods[row.index].label;
    case Kind::Files:
        return "Files kept";
    case Kind::SkipLauncher:
        return "Skip launcher next time";
    case Kind::Hotkeys:
        return "Hotkeys...";
    case Kind::Advanced:
        return "Advanced settings...";
    case Kind::Back:
        return "Back";
    case Kind::Start:
        return "Start game";
    case Kind::Quit:
        return "Quit";
    }
    return {};
}

std::string on_off(bool on) {
    return on ? "On" : "Off";
}

// The flags may be fewer than the options or mods; one that is missing counts as off.
bool flag_at(std::vector<bool> const& flags, std::size_t i) {
    return i < flags.size() && flags[i];
}

// The UTF-8 text cut into its characters.
std::vector<std::string_view> characters_of(std::string_view text) {
    std::vector<std::string_view> characters;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        // A byte of the form 10xxxxxx continues a character, so a cut falls before any other byte.
        // The two bytes C3 A9 thus stay together as one entry. Reaching the end closes the last
        // character, and an empty text gives no entries.
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            characters.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return characters;
}

std::string joined(std::vector<std::string_view> const& characters, std::size_t from,
                   std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to && i < characters.size(); ++i)
        text += characters[i];
    return text;
}

// click_step() finds the left arrow with the same right_aligned_x(), so the alignment can't be
// changed here alone.
void draw_value(LauncherCanvas& canvas, std::string_view text, float line, LauncherColor color) {
    draw_launcher_text(canvas, right_aligned_x(text), line, text, color);
}

void draw_centred(LauncherCanvas& canvas, std::string_view text, float line, LauncherColor color) {
    draw_launcher_text(canvas, centred_x(text), line, text, color);
}

void draw_folder_box(LauncherCanvas& canvas, LauncherTheme const& theme,
                     LauncherScreen const& screen, float y) {
    draw_launcher_text(canvas, 16, y + 4, "Game files", theme.text);
    draw_launcher_text(canvas, 176, y + 4, "Choose folder...", theme.dim);
    auto lines = folder_lines(absolute_path_text(screen.choices->folder));
    constexpr float scale = 0.75f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        canvas.set_render_scale(scale);
        // The render scale shrinks positions as well as glyphs, so they are divided by it first:
        // 16 / 0.75 is about 21.3, which lands at 16 again.
        draw_launcher_text(canvas, 16 / scale, (y + 15 + 8 * static_cast<float>(i)) / scale,
                           lines[i], theme.value);
        // Back to full size, or the status line and all later rows would shrink too.
        canvas.set_render_scale(1);
    }
    draw_launcher_text(canvas, 16, y + 34, cut_status_text(screen.status->text),
                       screen.status->good ? theme.good : theme.bad);
}

void draw_row_texts(LauncherCanvas& canvas, LauncherTheme const& theme,
                    ProgramDescriptor const& program, LauncherScreen const& screen, LauncherRow row,
                    LauncherRect box) {
    float line = row_text_line(box);
    auto label = row_label(program, row);
    bool software = renderer_is_software(program, screen.choices->renderer);
    // A row whose value is missing gets its label alone.
    auto label_and_value = [&] {
        draw_launcher_text(canvas, 16, line, label, theme.text);
        if (auto value = row_value_text(program, row, *screen.choices))
            draw_value(canvas, *value, line, theme.value);
    };
    switch (row.kind) {
    case Kind::Folder:
        draw_folder_box(canvas, theme, screen, box.y);
        return;
    case Kind::File:
        draw_launcher_text(canvas, 16, line, label, theme.text);
        return;
    case Kind::Disc: {
        draw_launcher_text(canvas, 16, line, label, theme.text);
        // Shows the disc that was found, which need not be the text in choices.disc, and asks the
        // cached lookup because this runs on each frame.
        auto disc = find_installed_disc_cached(program, screen.choices->disc);
        if (auto* found = std::get_if<std::filesystem::path>(&disc)) {
            auto name = sys::path_text(found->filename());
            // A path that ends in a separator, such as /mnt/cd/, has an empty file name, so the
            // whole path is shown instead.
            if (name.empty())
                name = sys::path_text(*found);
            draw_value(canvas, cut_disc_name(name), line, theme.value);
        } else {
            draw_value(canvas, "Choose disc image...", line, theme.bad);
        }
        return;
    }
    case Kind::Scale:
        if (!software)
            return label_and_value();
        // With a software renderer the resolution is fixed. The text has no arrows, and press()
        // ignores the row as well.
        draw_launcher_text(canvas, 16, line, label, theme.text);
        draw_launcher_text(canvas, 232, line, "640 x 480", theme.dim);
        return;
    case Kind::Drawing:
        if (!software)
            return label_and_value();
        draw_launcher_text(canvas, 16, line, label, theme.text);
        draw_launcher_text(canvas, 280, line, "CPU", theme.dim);
        return;
    case Kind::SkipLauncher:
        if (screen.status->good)
            return label_and_value();
        // Shown as off whatever the choice says, since press() doesn't let it change until the
        // status is good.
        draw_launcher_text(canvas, 16, line, label, theme.dim);
        draw_launcher_text(canvas, 280, line, "Off", theme.dim);
        return;
    case Kind::Hotkeys:
    case Kind::Advanced:
    case Kind::Back:
    case Kind::Quit:
        draw_centred(canvas, label, line, theme.text);
        return;
    case Kind::Start:
        // The dim colour goes with press(), which ignores Start unless the status is good.
        draw_centred(canvas, label, line, screen.status->good ? theme.good : theme.dim);
        return;
    default:
        label_and_value();
        return;
    }
}

} // namespace

std::string row_name(LauncherRow row) {
    // Indexed by the value of the kind, so the names must stand in the order of the enum.
    static constexpr std::string_view names[] = {
        "Folder",   "File",     "Disc",   "Scale", "Drawing", "Display",
        "Renderer", "Language", "Switch", "Mod",   "Files",   "SkipLauncher",
        "Hotkeys",  "Advanced", "Back",   "Start", "Quit",
    };
    std::string name(names[static_cast<std::size_t>(row.kind)]);
    // These kinds can occur several times, and the index tells them apart in the log.
    if (row.kind == Kind::Switch || row.kind == Kind::Mod)
        name += fmt::format("({})", row.index);
    return name;
}

// The result depends on the program, the folder and the advanced flag alone. Callers that keep an
// index into it must build it again when one of these changes.
std::vector<LauncherRow> build_launcher_rows(ProgramDescriptor const& program,
                                             std::string_view folder, bool advanced) {
    auto more = advanced_rows(program);
    if (advanced)
        return more;
    // Folder has to stay first, because launcher_row_box() gives row 0 of the main list the tall
    // box.
    std::vector<LauncherRow> rows{{Kind::Folder}, {Kind::File}};
    if (is_installed_copy_cached(program, folder))
        rows.push_back({Kind::Disc});
    if (has_glide_renderer(program))
        rows.push_back({Kind::Scale});
    rows.push_back({Kind::Display});
    if (program.languages.size() > 1)
        rows.push_back({Kind::Language});
    for (std::size_t i = 0; i < program.options.size(); ++i)
        rows.push_back({Kind::Switch, i});
    for (std::size_t i = 0; i < program.mods.size(); ++i) {
        if (!program.mods[i].advanced)
            rows.push_back({Kind::Mod, i});
    }
    rows.push_back({Kind::SkipLauncher});
    rows.push_back({Kind::Hotkeys});
    // More than the Back row means that the advanced list has something to offer.
    if (more.size() > 1)
        rows.push_back({Kind::Advanced});
    rows.push_back({Kind::Start});
    rows.push_back({Kind::Quit});
    return rows;
}

// Row 0 of the main list has a fixed tall box; the other rows share a band 124 high that starts at
// 86 and so ends by 210, above the hints. Five main rows leave 4 in the band, and 124 / 4 = 31 is
// capped at 20, so row 2 starts at 106 and is 18 high.
LauncherRect launcher_row_box(std::size_t i, std::size_t n, bool advanced) {
    std::size_t first = advanced ? 0 : 1;
    if (!advanced && i == 0)
        return {12, 34, 296, 46};
    // Taking the smaller of n and first keeps the unsigned difference from wrapping, and the floor
    // of 1 keeps the division below from a zero.
    float banded = static_cast<float>(std::max<std::size_t>(n - std::min(n, first), 1));
    float pitch = std::min(124.0f / banded, 20.0f);
    // A tenth of the pitch, but at least 1, separates the rows. With 12 main rows the pitch is
    // about 11.3 and the gap about 1.1.
    float gap = std::max(pitch * 2 / 20, 1.0f);
    return {12, 86 + static_cast<float>(i - first) * pitch, 296, pitch - gap};
}

float row_text_line(LauncherRect box) {
    // Centres a line of text 8 high: a box at 86 with height 18 puts it at 91.
    return box.y + (box.h - 8) / 2;
}

std::optional<std::size_t> launcher_row_at(float x, float y, std::size_t n, bool advanced) {
    // Written as a negated test so that a NaN is turned away too. The limits are the edges of the
    // row boxes, 12 and 12 + 296.
    if (!(x >= 12 && x < 308))
        return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
        auto box = launcher_row_box(i, n, advanced);
        // A point in the gap between two boxes belongs to no row.
        if (y >= box.y && y < box.y + box.h)
            return i;
    }
    return std::nullopt;
}

// Gives nothing for a row without a value, for Scale and Drawing under a software renderer, and
// for a renderer or language index out of range. Such a row shows no arrows, and a click on it
// counts as a plain press.
std::optional<std::string> row_value_text(ProgramDescriptor const& program, LauncherRow row,
                                          LaunchChoices const& choices) {
    bool software = renderer_is_software(program, choices.renderer);
    std::optional<std::string> value;
    switch (row.kind) {
    case Kind::Scale:
        // The 64-bit factors keep the product from overflowing at any 32-bit scale. A scale of 3
        // reads 1920 x 1440.
        if (!software)
            value = fmt::format("{} x {}", 640ull * choices.scale, 480ull * choices.scale);
        break;
    case Kind::Drawing:
        if (!software)
            value = choices.processor_3d ? "CPU" : "GPU (OpenGL)";
        break;
    case Kind::Display:
        value = choices.fullscreen ? "Fullscreen" : "Window";
        break;
    case Kind::Renderer:
        if (choices.renderer < program.renderers.size())
            value = std::string(program.renderers[choices.renderer].name);
        break;
    case Kind::Language:
        if (choices.language < program.languages.size())
            value = std::string(program.languages[choices.language].name);
        break;
    case Kind::Switch:
        value = on_off(flag_at(choices.option_flags, row.index));
        break;
    case Kind::Mod:
        value = on_off(flag_at(choices.mod_flags, row.index));
        break;
    case Kind::Files:
        value = choices.files_in_pref_folder ? "Home (XDG)" : "Beside program";
        break;
    case Kind::SkipLauncher:
        value = on_off(choices.skip_launcher);
        break;
    default:
        break;
    }
    if (!value)
        return std::nullopt;
    // click_step() expects the arrows at the two ends of this text.
    return fmt::format("< {} >", *value);
}

// Up to 48 characters stay on one line and up to 96 are split over two, preferably after a
// separator.
std::vector<std::string> folder_lines(std::string_view path_text) {
    auto characters = characters_of(path_text);
    if (characters.size() <= 48)
        return {std::string(path_text)};
    if (characters.size() > 96) {
        std::vector<std::string_view> kept{".", ".", "."};
        // Three dots and the last 93 characters make exactly 96, the most that two lines hold.
        kept.insert(kept.end(), characters.end() - 93, characters.end());
        characters = std::move(kept);
    }
    // The first separator from position 47 down that leaves neither line past 48 characters.
    auto length = static_cast<std::ptrdiff_t>(characters.size());
    std::size_t split = 48;
    // The length is at least 49 here, so i never goes below 0. With 60 characters i may run down
    // to 11; a separator at 40 gives lines of 41 and 19. Without one the split stays at 48.
    for (std::ptrdiff_t i = 47; i >= length - 49; --i) {
        auto const& c = characters[static_cast<std::size_t>(i)];
        if (c == "/" || c == "\\") {
            split = static_cast<std::size_t>(i) + 1;
            break;
        }
    }
    return {joined(characters, 0, split), joined(characters, split, characters.size())};
}

// Keeps the end of the text. Of 40 characters the first 7 go, and the dots with the last 33 make
// 36.
std::string cut_status_text(std::string_view text) {
    auto characters = characters_of(text);
    if (characters.size() <= 36)
        return std::string(text);
    return "..." + joined(characters, characters.size() - 33, characters.size());
}

// Keeps the start of the name, unlike cut_status_text(): 25 characters and three dots make 28.
std::string cut_disc_name(std::string_view name) {
    auto characters = characters_of(name);
    if (characters.size() <= 28)
        return std::string(name);
    return joined(characters, 0, 25) + "...";
}

void draw_launcher_screen(LauncherCanvas& canvas, LauncherTheme const& theme,
                          ProgramDescriptor const& program, LauncherScreen const& screen) {
    draw_launcher_background(canvas, theme);
    draw_title_bar(canvas, theme, program.title, program.version);
    // Built anew for each frame, so a change of folder shows at once; screen.selected must be an
    // index into this same list.
    auto rows = build_launcher_rows(program, screen.choices->folder, screen.advanced);
    if (screen.advanced) {
        draw_launcher_text(canvas, 16, 38, "Advanced settings", theme.text);
        draw_launcher_text(canvas, 16, 51, "The defaults suit most machines.", theme.dim);
        draw_launcher_text(canvas, 16, 64, "Change them if the game runs badly.", theme.dim);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto box = launcher_row_box(i, rows.size(), screen.advanced);
        draw_row_box(canvas, theme, box, i == screen.selected);
        draw_row_texts(canvas, theme, program, screen, rows[i], box);
    }
    // A notice takes the place of both hint lines. Either the pointer may be null or the optional
    // behind it empty.
    if (screen.notice && *screen.notice) {
        auto const& notice = **screen.notice;
        // The first line break parts the two lines. Without one the whole notice goes on the first
        // line and the second stays empty.
        auto end = notice.find('\n');
        draw_centred(canvas, notice.substr(0, end), 214, theme.value);
        draw_centred(canvas, end == std::string::npos ? "" : notice.substr(end + 1), 226,
                     theme.value);
    } else {
        auto const& choices = *screen.choices;
        std::string_view hint = "Drop a disc image or folder here";
        // The software hint comes first because the scale and processor_3d have no effect on that
        // renderer's rows.
        if (renderer_is_software(program, choices.renderer))
            hint = "Software draws 3D at 640 x 480";
        else if (choices.scale > 3 && choices.processor_3d)
            hint = "Higher 3D resolutions need a fast CPU";
        draw_centred(canvas, hint, 214, theme.dim);
        draw_centred(canvas,
                     screen.advanced ? "Arrows/d-pad, Enter/A, Esc to go back"
                                     : "Arrows/d-pad, Enter/A, Esc to quit",
                     226, theme.dim);
    }
    if (!taking_picture.load(std::memory_order_relaxed))
        canvas.present();
}

// Stays in force for all later frames until it is called again with false.
void set_launcher_picture_flag(bool taking) {
    taking_picture.store(taking, std::memory_order_relaxed);
}

} // namespace recomp
