// Runs the launcher the way start-up does, in a process of its own with the scripted SDL3, and
// prints the outcome. Built as "Velmar", so that its settings and log have the program's names.
#include "host/hotkeys/hotkeys.h"
#include "host/launcher/launcher.h"
#include "loader/log.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Rows are addressed by index: option_flags[0] in main belongs to this one row, and mod_flags[0]
// and [1] belong to the two rows of mods below.
recomp::ProgramOption const options[] = {{"--nocd", 0x500000, "No disc"}};
recomp::RendererEntry const renderers[] = {{"-glide", "glide"}, {"-soft", "software"}};
recomp::LanguageEntry const languages[] = {{"-en", "English"}, {"-de", "Deutsch"}};
// The first bool of each row agrees with the mod_flags that main sets: off for "wide", on for
// "fast".
recomp::ModEntry const mods[] = {{"wide", "Wide screen", false, false},
                                 {"fast", "Fast loading", true, true}};
// One release of one file, "GAME.EXE" holding "game".
recomp::KnownRelease const releases[] = {
    {"GAME.EXE", "6ca5cab77e702c787b4c14b3d3bf26bad43da606be6eed04ab0b9720120ae081", "", 0x400000,
     true},
};
recomp::ReleaseNameRow const release_names[] = {{"GAME.EXE", "Test version", 0}};

// Gives 64 x 64 pixels of four bytes, 16384 in all. The first pixel has four different bytes, so a
// changed channel order would show there, which the even 0x80 of the rest would hide.
std::vector<uint8_t> icon() {
    std::vector<uint8_t> pixels(64 * 64 * 4, 0x80);
    pixels[0] = 0x11, pixels[1] = 0x22, pixels[2] = 0x33, pixels[3] = 0x44;
    return pixels;
}

} // namespace

int main(int argc, char** argv) {
    // Static, so the pixels last until the process ends and the descriptor's window_icon cannot
    // outlive them.
    static auto const icon_pixels = icon();
    recomp::ProgramDescriptor program{};
    program.title = "Velmar";
    program.version = "1.0";
    program.about = "its files";
    program.options = options;
    program.renderers = renderers;
    program.languages = languages;
    program.mods = mods;
    program.known_releases = releases;
    program.release_names = release_names;
    program.window_icon = icon_pixels;
    program.launcher_theme = "style=iron;background=07070c;panel=34343a;selected=4a2622;"
                             "border=e0301e;text=e8e4dc;value=ff7a3c;good=9be05a;bad=ff4632";
    recomp::open_log(program.title, program.version, program);

    // Without an argument the mode is empty. Every mode but "picture" goes on to run the launcher.
    std::string_view mode = argc > 1 ? argv[1] : "";
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    recomp::LaunchChoices choices;
    // One flag for each option and two for the mods: the final print reads these indices without
    // checking the sizes.
    choices.option_flags = {false};
    choices.mod_flags = {false, true};
    // The last argument without a leading "--" becomes the folder, so "/a --nocd /b" leaves "/b".
    // Options stay in the list, which run_launcher gets whole.
    for (auto const& argument : arguments) {
        if (!argument.starts_with("--"))
            choices.folder = argument;
    }
    if (mode == "picture") {
        recomp::save_launcher_picture(program, choices);
        return 0;
    }
    auto outcome = recomp::run_launcher(program, arguments, choices);
    using Kind = recomp::LauncherOutcome::Kind;
    // The print shows the choices that came back with the outcome, not the local ones handed in.
    auto const& c = outcome.choices;
    // One key=value pair to a line. The hotkey text comes last and gets no line break added, so it
    // has to bring its own. The casts make the arguments fit %d and %llu whatever the field types
    // are.
    std::printf("outcome=%s\nfolder=%s\ndisc=%s\nscale=%u\nfullscreen=%d\nskip_launcher=%d\n"
                "processor_3d=%d\nrenderer=%llu\nlanguage=%llu\noption=%d\nmods=%d%d\n%s",
                outcome.kind == Kind::StartGame ? "start"
                : outcome.kind == Kind::Quit    ? "quit"
                                                : "no window",
                c.folder.c_str(), c.disc.c_str(), c.scale, int(c.fullscreen), int(c.skip_launcher),
                int(c.processor_3d), (unsigned long long)c.renderer, (unsigned long long)c.language,
                int(c.option_flags[0]), int(c.mod_flags[0]), int(c.mod_flags[1]),
                recomp::hotkey_settings_text().c_str());
    return 0;
}
