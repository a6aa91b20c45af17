#include "host/launcher/program_paths.h"

#include "sys/host_files.h"
#include "sys/platform.h"
#include "sys/sdl3.h"

#include <string>

namespace recomp {

namespace {

// Every build of the game shares one preference folder per title under this organisation.
constexpr char const* preference_organisation = "Ferrowind";

} // namespace

std::optional<std::filesystem::path> program_folder() {
    if (auto appimage = sys::get_environment("APPIMAGE"))
        return sys::parent_folder(sys::host_name_from_utf8(*appimage));
    auto executable = sys::executable_path();
    if (!executable)
        return std::nullopt;
    return sys::parent_folder(*executable);
}

std::string program_stem() {
    auto executable = sys::executable_path();
    if (!executable)
        return "recomp";
    auto stem = sys::path_text(executable->stem());
    if (stem.empty())
        return "recomp";
    return stem;
}

std::optional<std::filesystem::path> xdg_settings_folder(std::string_view title) {
    auto path = xdg_settings_path(title);
    if (!path)
        return std::nullopt;
    return sys::parent_folder(*path);
}

std::optional<std::filesystem::path> xdg_settings_path(std::string_view title) {
    auto sdl3 = sys::load_sdl3();
    if (!sdl3)
        return std::nullopt;
    auto get_pref_path =
        sys::sdl3_function<char*(char const*, char const*)>(*sdl3, "SDL_GetPrefPath");
    auto* sdl_free = reinterpret_cast<void (*)(void*)>(sys::sdl3_symbol(*sdl3, "SDL_free"));
    std::string app(title);
    char* path = get_pref_path(preference_organisation, app.c_str());
    if (!path)
        return std::nullopt;
    std::string text(path);
    // Without SDL_free the few bytes stay allocated; that is no reason to stop the program.
    if (sdl_free)
        sdl_free(path);
    // SDL ends the folder with a separator; the folder itself is the one without it.
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return sys::join_name(sys::host_name_from_utf8(text), sys::host_name_from_utf8("launcher.ini"));
}

} // namespace recomp
