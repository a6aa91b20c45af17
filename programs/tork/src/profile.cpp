/*
 * Assembles the constant record that describes this game to the runtime. Digests and translated
 * functions come from the generated sources, overrides from the mods, and the remaining rows are
 * written out here. The arrays have static storage, so what the record refers to lasts for the
 * whole run.
 */
#include "profile.h"

#include "generated.h"
#include "mods/overrides/overrides.h"
#include "window_icon.h"

namespace velmar {

namespace {

using namespace std::string_view_literals;

// The digest arrays hold 65 bytes, so the length 64 is given to leave out the closing null. Only
// their addresses are needed here, which lets the rows be constexpr although the digits are
// defined in another source file.
constexpr recomp::KnownRelease known_releases[] = {
    { "Velmar/TORK.EXE"sv, { generated::windows_executable_sha256, 64 }, "Windows 95 release"sv,
      0x400000, true },
    { "MAV.EXE"sv, { generated::dos_executable_sha256, 64 }, "DOS release"sv, 0x1000000, true },
};

// The tables come from other translation units, so this copy is made at start-up; they are
// constant-initialised there, which happens before any dynamic initialisation.
recomp::FunctionTable const function_tables[] = {
    generated::windows_functions,
    generated::dos_functions,
    // Last, so that the mouse modification and the DOS overrides replace the translations.
    recomp::override_functions,
};

constexpr recomp::RegistryDefault registry_defaults[] = {
    { "SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\War"sv, "C:\\GAME\\Velmar\\"sv },
    { "SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\Cuts"sv, "D:\\"sv },
    { "SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\SeenIntro"sv, "dword:1"sv },
};

// The last three texts bring their own space or comma, so "DOS version" followed by " (German)"
// needs no separator.
constexpr recomp::ReleaseNameRow release_names[] = {
    { "VELMAR/TORK.EXE"sv, "Windows 95 version"sv, 0 },
    { "MAV.EXE"sv, "DOS version"sv, 0 },
    { "VELMAR.PAC"sv, "DOS version"sv, 0 },
    { "CUTS/G_LOGO.JV"sv, " (German)"sv, 1 },
    { "CUTS/E_LOGO.JV"sv, " (English)"sv, 1 },
    { "HANDBUCH"sv, ", Amberline"sv, 2 },
};

} // namespace

// constinit makes the compiler reject any initialiser that would have to run at start-up. The
// function tables are still filled then, so they mustn't be read through this record during
// another source file's dynamic initialisation.
constinit recomp::ProgramDescriptor const program {
    .title = "Velmar"sv,
    .version = "0.62-beta"sv,
    .about = "Velmar by the Pellmark: the Windows 95 release (TORK.EXE dated 1998-03-02) or the "
             "German or English DOS release (the Dallow release isn't supported)"sv,
    .default_command_line = "Velmar\\TORK.EXE"sv,
    .options = {},
    .renderers = {},
    .languages = {},
    .mods = {},
    .known_releases = known_releases,
    .function_tables = function_tables,
    .window_icon = window_icon,
    .cd_tracks = {},
    .registry_defaults = registry_defaults,
    .cd_volume_label = "VELMAR95VOLUME"sv,
    .launcher_theme = "style=iron;background=07070c;panel=34343a;selected=4a2622;border=e0301e;"
                      "text=e8e4dc;value=ff7a3c;good=9be05a;bad=ff4632;dim=948e86"sv,
    .release_names = release_names,
};

} // namespace velmar
