/*
 * Turns the process's arguments into a running game. run_program collects the arguments, opens the
 * log, finds a game folder and builds the launch choices, which the launcher may replace. The
 * final choices are then published as environment variables and as the guest command line, the
 * folder and disc are checked, and the game runs on a thread of its own while the first thread
 * waits. The order matters: the command line and variables are made after the launcher, so that
 * they reflect what it returned, and before the game's thread starts.
 */
#include "loader/start.h"

#include "host/launcher/launcher.h"
#include "host/launcher/program_paths.h"
#include "host/video/error_box.h"
#include "loader/crash_report.h"
#include "loader/folder_checks.h"
#include "loader/game_start.h"
#include "loader/log.h"
#include "loader/release.h"
#include "sys/ascii.h"
#include "sys/fatal.h"
#include "sys/platform.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

namespace recomp {

namespace {

using sys::equals_ignoring_ascii_case;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The whole argument must match, so "--fullscreen=1" doesn't count as "--fullscreen".
bool has_switch(std::span<std::string const> arguments, std::string_view name) {
    return std::any_of(arguments.begin(), arguments.end(), [&](std::string const& argument) {
        return equals_ignoring_ascii_case(argument, name);
    });
}

// Answers an index into the table. The prefix is matched with its exact case, the value against
// either name or word ignoring ASCII case. An argument with an unknown value is passed over, so a
// later one can still decide. With no match, or an empty table, the answer is 0, so callers must
// check the index against the table's size before using it.
template <typename Entry>
uint32_t choose_entry(std::span<std::string const> arguments, std::string_view prefix,
                      std::span<Entry const> table) {
    for (auto const& argument : arguments) {
        if (!starts_with(argument, prefix))
            continue;
        std::string_view rest = std::string_view(argument).substr(prefix.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (equals_ignoring_ascii_case(rest, table[i].name) ||
                equals_ignoring_ascii_case(rest, table[i].word))
                return uint32_t(i);
        }
    }
    return 0;
}

bool names_mod(std::span<std::string const> arguments, std::string_view prefix,
               std::string_view name) {
    return std::any_of(arguments.begin(), arguments.end(), [&](std::string const& argument) {
        return starts_with(argument, prefix) &&
               equals_ignoring_ascii_case(std::string_view(argument).substr(prefix.size()), name);
    });
}

// The range ends at 0x200A, so the zero-width space U+200B remains part of a word.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Splits at runs of Unicode white space; every white-space character is in the Basic
// Multilingual Plane, so the UTF-16 form is enough to find them.
std::vector<std::string> split_words(std::string_view text) {
    std::u16string wide = sys::utf8_to_utf16(text);
    std::vector<std::string> words;
    std::u16string word;
    for (char16_t c : wide) {
        if (is_unicode_space(c)) {
            // The empty check makes a run of blanks, or blanks at the start, produce no empty
            // words.
            if (!word.empty())
                words.push_back(sys::utf16_to_utf8(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no white space after it to push it.
    if (!word.empty())
        words.push_back(sys::utf16_to_utf8(word));
    return words;
}

void set_variable(std::string_view name, std::string_view value) {
    if (auto error = sys::set_environment(name, value))
        sys::fatal_error(fmt::format("couldn't set {} to {}: {}", name, value, *error));
}

} // namespace

std::optional<uint32_t> parse_scale_number(std::string_view text) {
    return sys::parse_decimal_u32(text);
}

// A value that doesn't parse lets the search go on, but one that parses ends it even when out of
// range: "--scale=x --scale=2" gives 2, while "--scale=99 --scale=2" gives 6. The environment is
// consulted only when no argument parsed.
uint32_t choose_scale(std::span<std::string const> arguments,
                      std::optional<std::string> const& environment_value) {
    std::optional<uint32_t> scale;
    for (auto const& argument : arguments) {
        if (!starts_with(argument, "--scale="))
            continue;
        scale = parse_scale_number(std::string_view(argument).substr(8));
        if (scale)
            break;
    }
    if (!scale && environment_value)
        scale = parse_scale_number(*environment_value);
    return std::clamp<uint32_t>(scale.value_or(3), 1, 6);
}

std::optional<std::string> game_folder_argument(std::span<std::string const> arguments) {
    for (auto const& argument : arguments) {
        // An empty argument or one with a single dash, such as "-x", is taken as the folder,
        // whereas a bare "--" is not.
        if (argument.size() < 2 || !starts_with(argument, "--"))
            return argument;
    }
    return std::nullopt;
}

// The order is the priority, as find_game_folder stops at the first hit. Entries that depend on an
// unknown folder are left out, so positions in the list aren't fixed. The same folder may appear
// twice, which only repeats a lookup.
std::vector<std::filesystem::path> candidate_game_folders() {
    std::vector<std::filesystem::path> candidates;
    candidates.emplace_back("game");
    auto executable = sys::executable_path();
    std::optional<std::filesystem::path> executable_folder;
    if (executable && executable->has_parent_path())
        executable_folder = executable->parent_path();
    if (executable_folder)
        candidates.push_back(*executable_folder / "game");
    if (auto folder = program_folder())
        candidates.push_back(*folder / "game");
    candidates.emplace_back(".");
    if (executable_folder)
        candidates.push_back(*executable_folder);
    return candidates;
}

std::string find_game_folder(ProgramDescriptor const& program,
                             std::span<std::filesystem::path const> candidates) {
    std::vector<Release> releases = group_releases(program.known_releases);
    for (auto const& candidate : candidates) {
        // Candidates form the outer loop, so an earlier folder holding any release wins over a
        // later folder holding the table's first one. Only the presence of the file counts here;
        // its content isn't examined.
        for (auto const& release : releases) {
            if (find_game_file(candidate, release.first().path))
                return path_text(candidate);
        }
    }
    return "game";
}

LaunchChoices choices_from_arguments(ProgramDescriptor const& program,
                                     std::span<std::string const> arguments,
                                     std::string game_folder,
                                     std::optional<std::string> const& scale_environment) {
    LaunchChoices choices;
    choices.folder = std::move(game_folder);
    choices.scale = choose_scale(arguments, scale_environment);
    for (auto const& argument : arguments) {
        // The first "--disc=" argument decides, even when nothing follows the sign.
        if (starts_with(argument, "--disc=")) {
            choices.disc = argument.substr(7);
            break;
        }
    }
    choices.fullscreen = has_switch(arguments, "--fullscreen");
    choices.processor_3d = has_switch(arguments, "--drawing=processor");
    // One flag is pushed per option in the profile's order, and likewise per mod below, so a
    // flag's index is its entry's index in the profile.
    for (auto const& option : program.options)
        choices.option_flags.push_back(has_switch(arguments, option.name));
    choices.renderer = choose_entry(arguments, "--renderer=", program.renderers);
    choices.language = choose_entry(arguments, "--language=", program.languages);
    for (auto const& mod : program.mods) {
        bool on = mod.on_by_default;
        // Off is tested first, so it wins when the same mod is named in both switches; a mod named
        // in neither keeps its default.
        if (names_mod(arguments, "--mod-off=", mod.name))
            on = false;
        else if (names_mod(arguments, "--mod-on=", mod.name))
            on = true;
        choices.mod_flags.push_back(on);
    }
    return choices;
}

// Renderer and language words are stripped from the default line wherever they occur, so the
// chosen ones can't conflict with them. If the renderers' words are "r0" and "r1", the default
// line "r0  demo" with renderer 1 and no languages becomes "demo r1".
std::string guest_command_line(ProgramDescriptor const& program, uint64_t renderer,
                               uint64_t language) {
    auto is_choice_word = [&](std::string_view word) {
        return std::any_of(program.renderers.begin(), program.renderers.end(),
                           [&](RendererEntry const& entry) {
                               return equals_ignoring_ascii_case(word, entry.word);
                           }) ||
               std::any_of(program.languages.begin(), program.languages.end(),
                           [&](LanguageEntry const& entry) {
                               return equals_ignoring_ascii_case(word, entry.word);
                           });
    };
    std::vector<std::string> words;
    for (auto& word : split_words(program.default_command_line)) {
        if (!is_choice_word(word))
            words.push_back(std::move(word));
    }
    // An index outside its table adds no word; this covers the 0 that choose_entry answers for an
    // empty table.
    if (renderer < program.renderers.size())
        words.emplace_back(program.renderers[renderer].word);
    if (language < program.languages.size())
        words.emplace_back(program.languages[language].word);
    std::string line;
    for (auto const& word : words) {
        if (!line.empty())
            line += ' ';
        line += word;
    }
    return line;
}

void run_program(ProgramDescriptor const& program, int argc, char** argv) {
    sys::connect_standard_streams();
    std::vector<std::string> arguments;
    for (auto& argument : sys::program_arguments(argc, argv)) {
        // One unreadable argument ends the process before the log is opened, so the message goes
        // to stderr only.
        if (!argument) {
            std::fputs("an argument isn't valid text\n", stderr);
            sys::exit_process(101);
        }
        arguments.push_back(std::move(*argument));
    }

    open_log(program.title, program.version, program);
    install_crash_report(program.title);

    auto named_folder = game_folder_argument(arguments);
    std::string game_folder =
        named_folder ? *named_folder : find_game_folder(program, candidate_game_folders());
    LaunchChoices choices = choices_from_arguments(program, arguments, std::move(game_folder),
                                                   sys::get_environment("RECOMP_SCALE"));

    save_launcher_picture(program, choices);
    read_settings_hotkeys(program);

    if (launcher_wanted(arguments)) {
        // A folder that was merely found by searching isn't handed to the launcher; one named on
        // the command line is.
        if (!named_folder)
            choices.folder.clear();
        // On this route full screen is the default and only an exact "--window" turns it off,
        // replacing what "--fullscreen" had set.
        choices.fullscreen =
            std::find(arguments.begin(), arguments.end(), "--window") == arguments.end();
        bool skipped = launcher_skip_decision(program, arguments, choices);
        if (!skipped) {
            // The choices are moved into the launcher, so afterwards only the outcome's copy may
            // be used.
            auto outcome = run_launcher(program, arguments, std::move(choices));
            if (outcome.kind == LauncherOutcome::Kind::Quit)
                sys::exit_process(0);
            choices = std::move(outcome.choices);
        }
    }

    // Written back even when it came from this variable, so that its value is the parsed one, held
    // within 1 to 6.
    set_variable("RECOMP_SCALE", fmt::format("{}", choices.scale));
    if (choices.fullscreen)
        set_variable("RECOMP_FULLSCREEN", "1");
    // A value already present in the environment takes precedence over the processor drawing
    // choice.
    if (choices.processor_3d && !sys::get_environment("RECOMP_GLIDE"))
        set_variable("RECOMP_GLIDE", "cpu");

    std::string command_line = guest_command_line(program, choices.renderer, choices.language);

    auto checked = check_game_and_disc(program, path_from_text(choices.folder), choices.disc);
    // The variant holds either an error text or the folders; the error is shown to the player and
    // the process ends with code 1.
    if (auto* error = std::get_if<std::string>(&checked)) {
        show_error_box(program.title, *error);
        sys::exit_process(1);
    }
    auto& folders = std::get<GameFolders>(checked);

    GameStartArguments start;
    // Only a pointer is stored, so the profile must outlive the game's thread; the join below
    // keeps run_program from returning before that thread ends.
    start.program = &program;
    start.game_folder = path_text(folders.game_folder);
    start.option_flags = choices.option_flags;
    start.mod_flags = choices.mod_flags;
    start.disc = folders.disc_folder;
    start.command_line = std::move(command_line);

    // The lambda owns the start arguments by move, so the thread doesn't depend on this function's
    // locals for them.
    auto thread = sys::Thread::start(0x20000000, [start = std::move(start)] {
        // Set inside the lambda because the code applies to the calling thread, and it must be in
        // place before start_game can fail.
        sys::set_fatal_exit_code_for_this_thread(1);
        start_game(start);
    });
    if (auto* error = std::get_if<std::string>(&thread))
        sys::fatal_error(fmt::format("couldn't start the game's thread: {}", *error));
    std::get<sys::Thread>(thread).join();
}

} // namespace recomp
