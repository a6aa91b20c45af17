// Runs the program paths and the log the way the program does, in a process of its own, so that
// tests can name it, place it and set its environment. Built as "Velmar".
#include "host/launcher/program_paths.h"
#include "loader/log.h"
#include "loader/release.h"
#include "sys/host_files.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string shown(std::optional<std::filesystem::path> const& path)
{
    return path ? recomp::sys::path_text(*path) : "none";
}

} // namespace

int main(int argc, char** argv)
{
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "paths") {
        std::printf("folder=%s\nstem=%s\npref=%s\n", shown(recomp::program_folder()).c_str(),
                    recomp::program_stem().c_str(),
                    shown(recomp::xdg_settings_folder("Velmar")).c_str());
        return 0;
    }
    if (mode == "log") {
        recomp::log_line("a line before the log exists");
        std::printf("before=%s\n", shown(recomp::log_path()).c_str());
        recomp::ProgramDescriptor program {};
        program.title = "Velmar";
        recomp::open_log("Velmar", "0.62-beta", program);
        for (int i = 2; i < argc; ++i)
            recomp::log_line(argv[i]);
        std::printf("log=%s\n", shown(recomp::log_path()).c_str());
        return 0;
    }
    if (mode == "check" && argc == 5) {
        // One release of one file: check FOLDER PATH DIGEST.
        recomp::KnownRelease const rows[] = { { argv[3], argv[4], "release", 0x400000, true } };
        recomp::ProgramDescriptor program {};
        program.title = "Velmar";
        program.about = "its files";
        program.known_releases = rows;
        auto report = recomp::check_game_folder(program, argv[2]);
        std::printf("%s\n", report ? report->c_str() : "supported");
        return 0;
    }
    std::fprintf(stderr, "usage: Velmar paths | log LINE... | check FOLDER PATH DIGEST\n");
    return 2;
}
