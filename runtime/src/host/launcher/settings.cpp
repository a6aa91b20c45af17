/*
 * Loads and saves the launcher's choices as "key=value" lines. Loading picks one text, from the
 * file beside the program, a shared settings.ini there or the preference folder, and applies it
 * line by line to choices the caller has already filled. Command-line arguments win over the file
 * for the keys that check them. Saving builds the whole text anew and replaces the program's own
 * file, with the preference folder as the second place. A file beside the program that lacks the
 * settings header is taken as someone else's and is neither read nor overwritten.
 */
#include "host/launcher/settings.h"

#include "disc/src/disc_image.h"
#include "host/hotkeys/hotkeys.h"
#include "host/launcher/program_paths.h"
#include "loader/log.h"
#include "sys/ascii.h"
#include "sys/host_files.h"
#include "sys/platform.h"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>
#include <vector>

namespace recomp {

namespace {

using sys::equals_ignoring_ascii_case;

constexpr std::string_view trimmed(std::string_view text) {
    return sys::trim_ascii_white(text);
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix just compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool has_header(std::string_view text) {
    return starts_with(text, settings_header);
}

// None stands for a failed read as well as for invalid UTF-8; callers that must know whether the
// file is there ask path_exists.
std::optional<std::string> read_text(std::filesystem::path const& path) {
    auto read = sys::read_whole_file(path);
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read);
    if (!bytes)
        return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!sys::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

// Both views point into the text being parsed, which must outlive the lines.
struct SettingsLine {
    std::string_view key;
    std::string_view value;
};

// Every line holding an "=", in file order; a carriage return before a line feed is dropped.
std::vector<SettingsLine> settings_lines(std::string_view text) {
    std::vector<SettingsLine> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Only the first "=" splits the line, so "folder=/games/a=b" keeps the value "/games/a=b".
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        lines.push_back({trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))});
    }
    return lines;
}

bool has_argument_prefix(std::span<std::string const> arguments, std::string_view prefix) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](std::string const& argument) { return starts_with(argument, prefix); });
}

// True when an argument turns this mod on or off, whatever the direction, so the saved value must
// give way. Names are compared ignoring ASCII case.
bool names_mod_switch(std::span<std::string const> arguments, std::string_view name) {
    for (std::string_view argument : arguments) {
        for (std::string_view prefix :
             {std::string_view("--mod-on="), std::string_view("--mod-off=")}) {
            if (starts_with(argument, prefix) &&
                equals_ignoring_ascii_case(argument.substr(prefix.size()), name))
                return true;
        }
    }
    return false;
}

// The index of the first entry whose word or name equals the value, ignoring ASCII case.
template <typename Entry>
std::optional<uint64_t> entry_named(std::span<Entry const> table, std::string_view value) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (equals_ignoring_ascii_case(value, table[i].word) ||
            equals_ignoring_ascii_case(value, table[i].name))
            return uint64_t(i);
    }
    return std::nullopt;
}

// A fixed key's line; false when the key is none of them or gives way this time.
bool apply_fixed_key(ProgramDescriptor const& program, SettingsLine line,
                     std::span<std::string const> arguments, LaunchChoices& choices,
                     bool folder_given, bool renderer_argument, bool language_argument) {
    // Only "1" turns a flag on; any other value, an empty one included, turns it off.
    auto flag = [&](bool& target) {
        target = line.value == "1";
        return true;
    };
    if (line.key == "folder") {
        // A folder already given wins over the file, and an empty value never clears the current
        // one.
        if (folder_given || line.value.empty())
            return false;
        choices.folder = line.value;
        return true;
    }
    if (line.key == "disc") {
        // A disc chosen earlier stays. For the same reason the first non-empty disc line wins when
        // the file has several.
        if (!choices.disc.empty())
            return false;
        choices.disc = line.value;
        return true;
    }
    if (line.key == "scale") {
        if (auto scale = sys::parse_decimal_u32(line.value))
            choices.scale = *scale;
        // The clamp also runs when the number didn't parse, so the scale ends within 1 to 6 either
        // way: "9" gives 6, "0" gives 1 and "abc" keeps the earlier scale if that is in range.
        choices.scale = std::clamp<uint32_t>(choices.scale, 1, 6);
        return true;
    }
    if (line.key == "fullscreen")
        return flag(choices.fullscreen);
    if (line.key == "skip_launcher")
        return flag(choices.skip_launcher);
    if (line.key == "drawing") {
        if (has_argument_prefix(arguments, "--drawing="))
            return false;
        choices.processor_3d = line.value == "processor";
        return true;
    }
    if (line.key == "renderer") {
        if (renderer_argument)
            return false;
        // An unknown renderer leaves the choice as it was, but the line still counts as handled.
        // The language below works the same way.
        if (auto index = entry_named(program.renderers, line.value))
            choices.renderer = *index;
        return true;
    }
    if (line.key == "language") {
        if (language_argument)
            return false;
        if (auto index = entry_named(program.languages, line.value))
            choices.language = *index;
        return true;
    }
    return false;
}

// A path is kept only when the reader gives it back as written.
bool can_keep_path(std::string_view text) {
    // A line break would cut the value in two, and white space at either end would be trimmed away
    // on reading, so a folder named "games " would come back as "games".
    return text.find_first_of("\r\n") == std::string_view::npos && trimmed(text) == text;
}

void add_path_line(std::string& text, std::string_view key, std::string_view path) {
    // The check is made on the resolved path, since that is the text written. A path that fails it
    // leaves its key out of the file, and the rest is still saved.
    std::string shown = absolute_path_text(path);
    if (!can_keep_path(shown)) {
        log_line(fmt::format("launcher: {} not saved: its path can't be kept in the settings file",
                             key));
        return;
    }
    text += fmt::format("{}={}\n", key, shown);
}

std::optional<std::filesystem::file_time_type> modified_time(std::filesystem::path const& path) {
    std::error_code error;
    auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    return time;
}

} // namespace

// The path of the program's own settings file, or none when it must not be touched. An existing
// file qualifies only if it reads as UTF-8 and starts with the settings header. A missing file
// qualifies too, so that a first save can create it.
std::optional<std::filesystem::path> settings_file_path() {
    auto folder = program_folder();
    if (!folder)
        return std::nullopt;
    // For an executable named game.exe this is game.settings.ini in the program folder.
    auto path = sys::join_name(*folder, sys::host_name_from_utf8(program_stem() + ".settings.ini"));
    auto read = sys::read_whole_file(path);
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read)) {
        std::string text(bytes->begin(), bytes->end());
        if (!sys::is_valid_utf8(text) || !has_header(text))
            return std::nullopt;
        return path;
    }
    // The read failed although something is there, so it is left alone.
    if (sys::path_exists(path))
        return std::nullopt;
    return path;
}

std::optional<std::string> read_settings() {
    auto path = settings_file_path();
    if (!path)
        return std::nullopt;
    if (auto text = read_text(*path))
        return text;
    // An own file that exists but couldn't be read doesn't fall back to the shared one.
    if (sys::path_exists(*path))
        return std::nullopt;
    // With no own file yet, settings.ini in the same folder supplies the values. Saves go to the
    // own file, so the shared one is left unchanged. Its header is checked here, as
    // settings_file_path looked only at the own file.
    auto shared = sys::join_name(path->parent_path(), sys::host_name_from_utf8("settings.ini"));
    auto text = read_text(shared);
    if (!text || !has_header(*text))
        return std::nullopt;
    return text;
}

// Chooses the text to load. Without settings beside the program the preference folder's file is
// used, and with both present the preference file can win only while the program folder isn't
// writable.
std::optional<std::string> settings_text(std::string_view title) {
    auto own = read_settings();
    auto pref_path = xdg_settings_path(title);
    if (!own) {
        if (!pref_path)
            return std::nullopt;
        return read_text(*pref_path);
    }
    // Saves fall back to the preference folder when the program folder can't be written; the
    // file beside the program then stays old, and the newer of the two holds the last save.
    auto folder = program_folder();
    if (pref_path && folder && sys::path_exists(*pref_path) && !disc::folder_is_writable(*folder)) {
        // When the text came from the shared settings.ini, the own file has no modification time,
        // and a readable preference file then wins.
        auto own_path = settings_file_path();
        auto own_time = own_path ? modified_time(*own_path) : std::nullopt;
        auto pref_time = modified_time(*pref_path);
        // Equal times keep the text from beside the program.
        if (pref_time && (!own_time || *pref_time > *own_time)) {
            if (auto pref = read_text(*pref_path))
                return pref;
        }
    }
    return own;
}

// Each line goes to the first taker in a fixed order: fixed keys, hotkeys, the program's options,
// then mods. Keys nobody knows are ignored. Lines are applied in file order, so for a repeated
// option or mod the last one stands.
void apply_settings_text(ProgramDescriptor const& program, std::string_view text,
                         std::span<std::string const> arguments, LaunchChoices& choices,
                         bool folder_given) {
    bool renderer_argument = has_argument_prefix(arguments, "--renderer=");
    bool language_argument = has_argument_prefix(arguments, "--language=");
    for (auto line : settings_lines(text)) {
        if (apply_fixed_key(program, line, arguments, choices, folder_given, renderer_argument,
                            language_argument))
            continue;
        if (parse_hotkey_setting(line.key, line.value))
            continue;
        bool matched = false;
        for (std::size_t i = 0; i < program.options.size(); ++i) {
            if (line.key == program.options[i].name) {
                // The flags may be shorter than the option table, so the index is checked. The key
                // counts as matched even then and isn't tried as a mod.
                if (i < choices.option_flags.size())
                    choices.option_flags[i] = line.value == "1";
                matched = true;
                break;
            }
        }
        if (matched || !starts_with(line.key, "mod."))
            continue;
        // Drops the four characters of "mod.", so "mod.hud=1" looks for a mod named "hud", in
        // exact case.
        auto name = line.key.substr(4);
        for (std::size_t i = 0; i < program.mods.size(); ++i) {
            if (name != program.mods[i].name)
                continue;
            // A mod switched on the command line keeps that state, and the file's value is passed
            // over.
            if (i < choices.mod_flags.size() && !names_mod_switch(arguments, program.mods[i].name))
                choices.mod_flags[i] = line.value == "1";
            break;
        }
    }
}

void parse_settings(ProgramDescriptor const& program, std::span<std::string const> arguments,
                    LaunchChoices& choices, bool folder_given) {
    if (auto text = settings_text(program.title))
        apply_settings_text(program, *text, arguments, choices, folder_given);
}

// Resolves links and relative parts, which works only for a path that exists. On an error the text
// comes back as given, so a relative path can stay relative.
std::string absolute_path_text(std::string_view path) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(sys::host_name_from_utf8(path), error);
    if (error)
        return std::string(path);
    std::string text = sys::path_text(canonical);
    // Removes the Windows long-path prefix, so \\?\C:\Games is saved as C:\Games.
    if (starts_with(text, "\\\\?\\"))
        text.erase(0, 4);
    return text;
}

// Builds the complete file from the choices. The header comes first because loading refuses a file
// beside the program without it.
std::string settings_file_text(ProgramDescriptor const& program, LaunchChoices const& choices) {
    std::string text(settings_header);
    add_path_line(text, "folder", choices.folder);
    text += fmt::format("scale={}\nfullscreen={}\n", choices.scale, choices.fullscreen ? 1 : 0);
    if (!choices.disc.empty())
        add_path_line(text, "disc", choices.disc);
    text += fmt::format("drawing={}\n", choices.processor_3d ? "processor" : "card");
    // The name is saved instead of the index, so the choice survives a reordered table. An index
    // outside the table writes no line, and the next load then keeps its default.
    if (choices.renderer < program.renderers.size())
        text += fmt::format("renderer={}\n", program.renderers[choices.renderer].name);
    if (choices.language < program.languages.size())
        text += fmt::format("language={}\n", program.languages[choices.language].name);
    // Stops at the shorter of flags and table, so neither is read past its end.
    for (std::size_t i = 0; i < std::min(choices.option_flags.size(), program.options.size()); ++i)
        text += fmt::format("{}={}\n", program.options[i].name, choices.option_flags[i] ? 1 : 0);
    for (std::size_t i = 0; i < std::min(choices.mod_flags.size(), program.mods.size()); ++i)
        text += fmt::format("mod.{}={}\n", program.mods[i].name, choices.mod_flags[i] ? 1 : 0);
    text += fmt::format("skip_launcher={}\n", choices.skip_launcher ? 1 : 0);
    text += hotkey_settings_text();
    return text;
}

void write_settings(ProgramDescriptor const& program, LaunchChoices const& choices) {
    std::string text = settings_file_text(program, choices);
    // The flag only adds this log line; where the settings go is decided below.
    if (choices.files_in_pref_folder)
        log_line("launcher: files kept in the XDG folders");
    std::span<std::uint8_t const> bytes(reinterpret_cast<std::uint8_t const*>(text.data()),
                                        text.size());
    // A false result from replace_file_contents ends the save here. Otherwise, or when
    // settings_file_path gave no path, the text goes to the preference folder, where settings_text
    // can find it.
    if (auto path = settings_file_path(); path && !sys::replace_file_contents(*path, bytes))
        return;
    // The result is dropped because there is no further place to try; the launcher carries on
    // without saved settings.
    if (auto pref = xdg_settings_path(program.title))
        (void)sys::replace_file_contents(*pref, bytes);
}

} // namespace recomp
