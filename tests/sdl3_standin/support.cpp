/*
 * Gives the tests a table of SDL3's functions, a way to run command-line tools and readers for
 * what such tools print or write. The table is filled on the first call of sdl3() and shared from
 * then on. The window helpers run xdotool or xwininfo through run_command and pick the facts out
 * of the printed text; find_x_window repeats this through wait_until, because a new window takes a
 * moment to appear.
 */
#include "support.h"

#include "sys/sdl3.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sdl3_test {

Functions const& sdl3() {
    static Functions const functions = [] {
        Functions loaded;
        auto library = recomp::sys::load_sdl3();
        if (!library) {
            std::fprintf(stderr, "libSDL3.so.0 could not be loaded\n");
            std::abort();
        }
// Expanded once per function of the interface: the name gives the member, its pointer type and the
// symbol to look up. Stopping at a missing symbol names it, where a null pointer would crash later
// in some test.
#define SDL3_TEST_LOOKUP(name, result, parameters)                                                 \
    loaded.name = reinterpret_cast<name##_fn>(recomp::sys::sdl3_symbol(*library, #name));          \
    if (!loaded.name) {                                                                            \
        std::fprintf(stderr, "libSDL3.so.0 has no %s\n", #name);                                   \
        std::abort();                                                                              \
    }
        RECOMP_SDL3_FUNCTIONS(SDL3_TEST_LOOKUP)
#undef SDL3_TEST_LOOKUP
        return loaded;
    }();
    return functions;
}

// The list must hold at least the program's name. The exit code stays -1 when the pipe or the
// program can't be started, and is also -1 when a signal ended the program.
CommandResult run_command(std::vector<std::string> const& arguments, Stderr standard_error) {
    CommandResult result;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end is copied onto the standard streams first and both original ends are closed
    // after that; closing first would leave nothing to copy.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    if (standard_error == Stderr::Collect)
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end, or the reading loop below would never see the end
    // of the output.
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return result;
    }
    // Output is read to its end before waiting for the child. The other way round, a child that
    // fills the pipe would block while the parent waits for its exit.
    char buffer[4096];
    for (;;) {
        ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The condition is tried at least once, even with a timeout of zero. A slow condition is not
// interrupted, so the wait can last longer than the timeout.
bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TemporaryFolder::TemporaryFolder() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array. On failure
    // the path stays empty, and the destructor then removes nothing.
    char pattern[] = "/tmp/sdl3-standin-test-XXXXXX";
    char* made = mkdtemp(pattern);
    if (made)
        path = made;
}

TemporaryFolder::~TemporaryFolder() {
    if (!path.empty())
        run_command({"rm", "-rf", path});
}

Rgb Picture::at(int x, int y) const {
    // Three bytes per pixel, row after row: (160, 120) in a picture 320 wide starts at (120 * 320
    // + 160) * 3 = 115680. The position must lie inside the picture.
    auto i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

std::optional<Picture> read_ppm(std::string const& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int max_value = 0;
    Picture picture;
    file >> magic >> picture.width >> picture.height >> max_value;
    if (!file || magic != "P6" || max_value != 255)
        return std::nullopt;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace freely
    // would swallow pixels that happen to look like it.
    file.get();
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    file.read(reinterpret_cast<char*>(picture.pixels.data()),
              static_cast<std::streamsize>(picture.pixels.size()));
    if (!file)
        return std::nullopt;
    return picture;
}

std::optional<WindowGeometry> window_geometry(std::string const& x_window) {
    auto result = run_command({"xdotool", "getwindowgeometry", "--shell", x_window});
    if (result.exit_code != 0)
        return std::nullopt;
    WindowGeometry geometry;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        auto key = line.substr(0, equals);
        int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X")
            geometry.x = value;
        else if (key == "Y")
            geometry.y = value;
        else if (key == "WIDTH")
            geometry.width = value;
        else if (key == "HEIGHT")
            geometry.height = value;
    }
    // Fields the tool did not print stay zero.
    return geometry;
}

std::optional<std::string> find_x_window(std::string const& title) {
    // xwininfo reads UTF-8 window names too, which xdotool's name search misses.
    std::string const quoted = "\"" + title + "\":";
    std::string found;
    bool ok = wait_until([&] {
        auto tree = run_command({"xwininfo", "-root", "-tree"});
        if (tree.exit_code != 0)
            return false;
        std::istringstream lines(tree.output);
        std::string line;
        while (std::getline(lines, line)) {
            auto at = line.find(quoted);
            if (at == std::string::npos)
                continue;
            std::istringstream words(line);
            std::string id;
            // The line begins with the window's id. The tree also lists windows that are not
            // mapped, so a second query checks that this one is viewable.
            words >> id;
            auto info = run_command({"xwininfo", "-id", id});
            if (info.output.find("Map State: IsViewable") == std::string::npos)
                continue;
            found = id;
            return true;
        }
        return false;
    });
    if (!ok)
        return std::nullopt;
    return found;
}

} // namespace sdl3_test
