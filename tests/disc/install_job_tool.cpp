// Runs one install job to its end, for the tests that watch a job from outside or kill it on
// the way: install_job_tool unpack IMAGE DESTINATION, or install_job_tool copy SOURCE
// DESTINATION. Both unpack the archive of the game folder they make, as start-up does.
#include "disc/src/install_jobs.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: install_job_tool unpack|copy FROM DESTINATION\n");
        return 2;
    }
    std::string_view job = argv[1];
    auto progress = [](std::uint64_t, std::uint64_t) {};
    auto finish = recomp::disc::finish_unpack_archive();
    std::optional<std::string> error;
    if (job == "unpack")
        error = recomp::disc::unpack_disc_image(argv[2], argv[3], progress, finish);
    else if (job == "copy")
        error = recomp::disc::copy_game_folder(argv[2], argv[3], progress, finish);
    else
        error = "no such job";
    if (error) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    return 0;
}
