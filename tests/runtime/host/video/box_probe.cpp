// Stops with a fatal error while the game window is open, as a crash on the game thread does.

#include "host/video/video.h"
#include "loader/crash_report.h"
#include "sys/fatal.h"

#include <cstdio>

int main() {
    recomp::install_crash_report("box probe");
    recomp::sys::set_fatal_exit_code_for_this_thread(1);
    auto video = recomp::open_video("box probe window", {});
    std::printf("window %s\n", video ? "open" : "missing");
    std::fflush(stdout);
    recomp::sys::fatal_error("a test failure with the window open");
}
