#pragma once

// The whole X screen as ImageMagick's import sees it.

#include "sdl3_standin/support.h"

#include <optional>
#include <string>

namespace video_x_test {

inline std::optional<sdl3_test::Picture> screenshot() {
    sdl3_test::TemporaryFolder folder;
    std::string path = folder.path + "/screen.ppm";
    auto result = sdl3_test::run_command(
        {"import", "-window", "root", "-depth", "8", "ppm:" + path}, sdl3_test::Stderr::Collect);
    if (result.exit_code != 0)
        return std::nullopt;
    return sdl3_test::read_ppm(path);
}

} // namespace video_x_test
