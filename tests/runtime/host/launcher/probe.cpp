// Runs the program paths and the log the way the program does, in a process of its own, so that
// tests can name it, place it and set its environment. Built as "Velmar".
#include "host/hotkeys/hotkeys.h"
#include "host/launcher/launcher.h"
#include "host/launcher/program_paths.h"
#include "host/launcher/settings.h"
#include "loader/log.h"
#include "loader/release.h"
#include "sys/host_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A missing path prints as "none", so the output line is there in either case.
std::string shown(std::optional<std::filesystem::path> const& path) {
    return path ? recomp::sys::path_text(*path) : "none";
}

recomp::ProgramOption const test_options[] = {{"--nocd", 0x500000, "No disc"}};
recomp::RendererEntry const test_renderers[] = {{"soft", "Software"}, {"glide", "Glide"}};
recomp::LanguageEntry const test_languages[] = {{"en", "English"}, {"de", "Deutsch"}};
// The bool agrees with the mod_flags in start_choices: "widescreen" off, "fastload" on.
recomp::ModEntry const test_mods[] = {{"widescreen", "Wide screen", false},
                                      {"fastload", "Fast loading", true}};

// One release of one file, "GAME.EXE" holding "game".
recomp::KnownRelease const test_releases[] = {
    {"GAME.EXE", "6ca5cab77e702c787b4c14b3d3bf26bad43da606be6eed04ab0b9720120ae081", "", 0x400000,
     true},
};
recomp::ReleaseNameRow const test_release_names[] = {{"GAME.EXE", "Test version", 0}};

// Shared by the settings, skip and save modes, so that indices mean the same when choices are
// written and read: renderer 1 is "Glide", language 1 is "Deutsch".
recomp::ProgramDescriptor test_profile() {
    recomp::ProgramDescriptor program{};
    program.title = "Velmar";
    program.options = test_options;
    program.renderers = test_renderers;
    program.languages = test_languages;
    program.mods = test_mods;
    program.about = "its files";
    program.known_releases = test_releases;
    program.release_names = test_release_names;
    return program;
}

// Reads option_flags[0] and mod_flags[0] and [1] unchecked, so the caller must have sized both as
// start_choices does. The temporary hotkey text lives until printf returns, which keeps its
// pointer valid.
void print_choices(recomp::LaunchChoices const& c) {
    std::printf("folder=%s\ndisc=%s\nscale=%u\nfullscreen=%d\nskip_launcher=%d\nprocessor_3d=%d\n"
                "renderer=%llu\nlanguage=%llu\noption=%d\nmods=%d%d\n%s",
                c.folder.c_str(), c.disc.c_str(), c.scale, int(c.fullscreen), int(c.skip_launcher),
                int(c.processor_3d), (unsigned long long)c.renderer, (unsigned long long)c.language,
                int(c.option_flags[0]), int(c.mod_flags[0]), int(c.mod_flags[1]),
                recomp::hotkey_settings_text().c_str());
}

// Choices as start-up makes them with no arguments, the disc given by "--disc=".
recomp::LaunchChoices start_choices(std::vector<std::string> const& arguments) {
    recomp::LaunchChoices choices;
    choices.scale = 3;
    choices.option_flags = {false};
    choices.mod_flags = {false, true};
    for (auto const& argument : arguments) {
        // rfind with position 0 only matches at the start. The prefix has seven characters, so
        // "--disc=/a.iso" gives "/a.iso". Other arguments with "--" are passed over here, and the
        // last folder or disc wins.
        if (argument.rfind("--disc=", 0) == 0)
            choices.disc = argument.substr(7);
        else if (argument.rfind("--", 0) != 0)
            choices.folder = argument;
    }
    return choices;
}

} // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    // Leaves before any log is opened, so this mode reports the paths alone.
    if (mode == "paths") {
        std::printf("folder=%s\nstem=%s\npref=%s\n", shown(recomp::program_folder()).c_str(),
                    recomp::program_stem().c_str(),
                    shown(recomp::xdg_settings_folder("Velmar")).c_str());
        return 0;
    }
    if (mode == "log") {
        // The order is the point: a line is logged and the path printed while no log is open yet,
        // then open_log runs, and the path is printed again at the end.
        recomp::log_line("a line before the log exists");
        std::printf("before=%s\n", shown(recomp::log_path()).c_str());
        recomp::ProgramDescriptor program{};
        program.title = "Velmar";
        recomp::open_log("Velmar", "0.62-beta", program);
        // Each further argument becomes a log line of its own.
        for (int i = 2; i < argc; ++i)
            recomp::log_line(argv[i]);
        std::printf("log=%s\n", shown(recomp::log_path()).c_str());
        return 0;
    }
    // Five counts the program name and the mode too. With any other number the mode falls through
    // to the usage text.
    if (mode == "check" && argc == 5) {
        // One release of one file: check FOLDER PATH DIGEST.
        recomp::KnownRelease const rows[] = {{argv[3], argv[4], "release", 0x400000, true}};
        recomp::ProgramDescriptor program{};
        program.title = "Velmar";
        program.about = "its files";
        program.known_releases = rows;
        // A report is present only when the folder is refused; an empty one prints as "supported".
        auto report = recomp::check_game_folder(program, argv[2]);
        std::printf("%s\n", report ? report->c_str() : "supported");
        return 0;
    }
    if (mode == "settings") {
        // Applies the settings to start-up's choices for the arguments after the mode.
        std::vector<std::string> arguments(argv + 2, argv + argc);
        auto choices = start_choices(arguments);
        // Tells parse_settings whether the folder came from the command line, by the same "--"
        // rule that start_choices uses to pick it.
        bool folder_given = std::any_of(arguments.begin(), arguments.end(),
                                        [](auto const& a) { return a.rfind("--", 0) != 0; });
        // Changes choices in place, so the print after it shows the start values with the settings
        // applied.
        recomp::parse_settings(test_profile(), arguments, choices, folder_given);
        print_choices(choices);
        return 0;
    }
    if (mode == "skip") {
        // The launcher decision for the arguments after the mode, Shift held with PROBE_SHIFT.
        std::vector<std::string> arguments(argv + 2, argv + argc);
        auto program = test_profile();
        recomp::open_log("Velmar", "0.62-beta", program);
        auto choices = start_choices(arguments);
        // The key state is passed in as a function, so the variable can stand for a held key. Only
        // its presence counts: PROBE_SHIFT set to an empty text still means held.
        bool skip = recomp::launcher_skip_decision(
            program, arguments, choices, [] { return std::getenv("PROBE_SHIFT") != nullptr; });
        std::printf("skip=%d\n", int(skip));
        return 0;
    }
    if (mode == "save" && argc >= 3) {
        // save FOLDER [DISC]: saves the test profile's choices with every flag on, once; with
        // RECOMP_SAVE_LOOP set, forever, alternating the folder with DISC.
        recomp::ProgramDescriptor program = test_profile();
        recomp::LaunchChoices choices;
        choices.folder = argv[2];
        // The disc is optional, and argv[3] is only read when it was given.
        choices.disc = argc > 3 ? argv[3] : "";
        choices.scale = 5;
        choices.fullscreen = true;
        choices.processor_3d = true;
        choices.renderer = 1;
        choices.language = 1;
        choices.option_flags = {true};
        // The reverse of the start values, like the option flag above, so a later run in settings
        // mode can tell saved flags from untouched ones.
        choices.mod_flags = {true, false};
        // This variable works the other way round from the next one: setting it turns the flag
        // off.
        choices.skip_launcher = std::getenv("RECOMP_SAVE_NO_SKIP") == nullptr;
        choices.files_in_pref_folder = std::getenv("RECOMP_FILES_IN_PREF") != nullptr;
        recomp::open_log("Velmar", "0.62-beta", program);
        if (!std::getenv("RECOMP_SAVE_LOOP")) {
            recomp::write_settings(program, choices);
            return 0;
        }
        // The second argument serves as a folder from here on, so it must not stay behind as the
        // disc.
        choices.disc.clear();
        // Has no way out; the process writes until it is ended from outside.
        for (unsigned long i = 0;; ++i) {
            // Even passes use argv[2] and odd ones argv[3], so successive writes differ in
            // content.
            choices.folder = argv[2 + (i % 2)];
            recomp::write_settings(program, choices);
        }
    }
    // Reached when no mode matched or its argument count was wrong. The exit code 2 sets this
    // apart from the 0 of the modes that finish.
    std::fprintf(stderr, "usage: Velmar paths | log LINE... | check FOLDER PATH DIGEST\n");
    return 2;
}
