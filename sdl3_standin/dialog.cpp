// File and folder dialogs: SDL2 has none, so zenity runs on a thread of its own, started from an
// argument array (never through a shell) with the environment's copy, and its answer goes to the
// callback.

#include "standin.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace standin {

namespace {

// zenity on PATH, as an absolute path so that nothing else is asked. SDL3 would try the desktop
// portal first; SDL2 gives no way to it, and SDL3 has nothing after zenity.
std::optional<std::string> find_zenity() {
    auto path = environment_value("PATH");
    if (!path || path->empty())
        return std::nullopt;
    std::string_view folders = *path;
    while (!folders.empty()) {
        auto colon = folders.find(':');
        auto folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
        // An empty entry means the current folder, which is not searched here.
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string candidate = std::string(folder) + "/zenity";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

struct Request {
    SDL_DialogFileCallback callback;
    void* userdata;
    bool folder;
    bool allow_many;
    std::string default_location;
    std::vector<std::pair<std::string, std::string>> filters;
};

// A pattern part as zenity matches it, letters of either case: "exe" becomes "*.[eE][xX][eE]";
// "*" becomes "*.*".
std::string glob_of(std::string_view part) {
    if (part == "*")
        return "*.*";
    std::string glob = "*.";
    for (char c : part) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            glob += c;
            continue;
        }
        glob += '[';
        glob += static_cast<char>(c | 0x20);
        glob += static_cast<char>(c & ~0x20);
        glob += ']';
    }
    return glob;
}

// "png;jpg" becomes "*.[pP][nN][gG] *.[jJ][pP][gG]".
std::string globs_of(std::string const& pattern) {
    std::string globs;
    std::string_view rest = pattern;
    while (!rest.empty()) {
        auto semicolon = rest.find(';');
        auto part = rest.substr(0, semicolon);
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        if (part.empty())
            continue;
        if (!globs.empty())
            globs += ' ';
        globs += glob_of(part);
    }
    return globs;
}

// zenity's arguments in the order SDL3 gives them.
std::vector<std::string> arguments_for(std::string const& zenity, Request const& request) {
    std::vector<std::string> arguments{zenity, "--file-selection", "--separator=\n"};
    if (request.allow_many)
        arguments.push_back("--multiple");
    if (request.folder)
        arguments.push_back("--directory");
    if (!request.default_location.empty()) {
        arguments.push_back("--filename");
        arguments.push_back(request.default_location);
    }
    for (auto const& [name, pattern] : request.filters)
        arguments.push_back("--file-filter=" + name + " | " + globs_of(pattern));
    return arguments;
}

struct Outcome {
    bool ran = false;
    std::string output;
    std::string error;
};

Outcome run(std::vector<std::string> const& arguments) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {false, {}, std::string("pipe() failed: ") + std::strerror(errno)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    auto entries = environment_entries();
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    int spawned =
        posix_spawn(&child, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return {false, {}, std::string("posix_spawn failed: ") + std::strerror(spawned)};
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // zenity answers 1 when the player closes the dialog without choosing.
    if (WIFEXITED(status) && WEXITSTATUS(status) <= 1)
        return {true, std::move(output), {}};
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {false, {}, "Could not run zenity: exit code " + std::to_string(code)};
}

// One path a line, the last line end dropped. SDL3 passes on what zenity printed even when the
// player cancelled: no output then is a list of one empty path.
std::vector<std::string> paths_of(std::string_view output) {
    if (!output.empty() && output.back() == '\n')
        output.remove_suffix(1);
    std::vector<std::string> paths;
    for (;;) {
        auto newline = output.find('\n');
        paths.emplace_back(output.substr(0, newline));
        if (newline == std::string_view::npos)
            return paths;
        output.remove_prefix(newline + 1);
    }
}

void serve(Request request) {
    auto zenity = find_zenity();
    if (!zenity) {
        fail("File dialog driver unsupported");
        request.callback(request.userdata, nullptr, -1);
        return;
    }
    auto outcome = run(arguments_for(*zenity, request));
    if (!outcome.ran) {
        fail(outcome.error);
        request.callback(request.userdata, nullptr, -1);
        return;
    }
    auto paths = paths_of(outcome.output);
    std::vector<char const*> list;
    for (auto const& path : paths)
        list.push_back(path.c_str());
    list.push_back(nullptr);
    request.callback(request.userdata, list.data(), -1);
}

void start(Request request) {
    try {
        std::thread(serve, std::move(request)).detach();
    } catch (std::system_error const& error) {
        fail(std::string("The dialog thread could not start: ") + error.what());
        request.callback(request.userdata, nullptr, -1);
    }
}

} // namespace

} // namespace standin

using namespace standin;

extern "C" {

void SDL_ShowOpenFileDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                            SDL_DialogFileFilter const* filters, int nfilters,
                            char const* default_location, bool allow_many) {
    if (!callback)
        return;
    Request request{callback, userdata, false, allow_many, default_location ? default_location : "",
                    {}};
    for (int i = 0; filters && i < nfilters; ++i) {
        request.filters.emplace_back(filters[i].name ? filters[i].name : "",
                                     filters[i].pattern ? filters[i].pattern : "*");
    }
    start(std::move(request));
}

void SDL_ShowOpenFolderDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                              char const* default_location, bool allow_many) {
    if (!callback)
        return;
    start(Request{
        callback, userdata, true, allow_many, default_location ? default_location : "", {}});
}

} // extern "C"
