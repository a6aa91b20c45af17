#pragma once

// What the stand-in's tests share: the library loaded the way the runtime loads it, a way to run
// the X tools, and polling with a deadline.

#include "sys/sdl3_abi.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sdl3_test {

// Every function of the interface, looked up by name in the library the runtime loads.
struct Functions {
#define SDL3_TEST_MEMBER(name, result, parameters) name##_fn name = nullptr;
    RECOMP_SDL3_FUNCTIONS(SDL3_TEST_MEMBER)
#undef SDL3_TEST_MEMBER
};

// The loaded library's functions; the test stops when it can't be loaded or lacks one.
Functions const& sdl3();

struct CommandResult {
    int exit_code = -1;
    std::string output;
};

enum class Stderr { Inherit, Collect };

// Runs a program found on PATH with these arguments (no shell) and collects its standard output,
// and its standard error too when asked.
CommandResult run_command(std::vector<std::string> const& arguments,
                          Stderr standard_error = Stderr::Inherit);

// Polls until `done` answers true or the timeout passes; false on timeout.
bool wait_until(std::function<bool()> const& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A temporary folder removed at the end of the test.
struct TemporaryFolder {
    TemporaryFolder();
    ~TemporaryFolder();
    std::string path;
};

struct Rgb {
    int r, g, b;
    bool operator==(Rgb const&) const = default;
};

// Reads a binary PPM ("P6") file, as ImageMagick's import writes it.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    Rgb at(int x, int y) const;
};
std::optional<Picture> read_ppm(std::string const& path);

// A window's position on the X screen, from xdotool.
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<WindowGeometry> window_geometry(std::string const& x_window);

// The X id of the mapped window with this exact title, waiting for it to appear.
std::optional<std::string> find_x_window(std::string const& title);

} // namespace sdl3_test
