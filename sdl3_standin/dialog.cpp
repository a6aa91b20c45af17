// File and folder dialogs: SDL2 has none, so zenity or kdialog runs on a thread of its own,
// started from an argument array (never through a shell), and its answer goes to the callback.

#include "standin.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace standin {

namespace {

enum class Tool { Zenity, Kdialog };

struct Found {
    Tool tool;
    std::string path;
};

// The first of zenity and kdialog on PATH, as an absolute path so that nothing else is asked.
std::optional<Found> find_tool() {
    char const* path = std::getenv("PATH");
    if (!path || !*path)
        return std::nullopt;
    for (auto [tool, name] :
         {std::pair{Tool::Zenity, "zenity"}, std::pair{Tool::Kdialog, "kdialog"}}) {
        std::string_view folders = path;
        while (!folders.empty()) {
            auto colon = folders.find(':');
            auto folder = folders.substr(0, colon);
            folders =
                colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
            // An empty entry means the current folder, which is not searched here.
            if (folder.empty() || folder.front() != '/')
                continue;
            std::string candidate = std::string(folder) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return Found{tool, candidate};
        }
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

// "png;jpg" becomes {"*.png", "*.jpg"}; "*" stays as it is.
std::vector<std::string> patterns_of(std::string const& pattern) {
    std::vector<std::string> globs;
    std::string_view rest = pattern;
    while (!rest.empty()) {
        auto semicolon = rest.find(';');
        auto part = rest.substr(0, semicolon);
        rest =
            semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        if (part.empty())
            continue;
        globs.push_back(part == "*" ? std::string("*") : "*." + std::string(part));
    }
    return globs;
}

std::vector<std::string> arguments_for(Found const& found, Request const& request) {
    std::vector<std::string> arguments{found.path};
    if (found.tool == Tool::Zenity) {
        arguments.push_back("--file-selection");
        if (request.folder)
            arguments.push_back("--directory");
        if (request.allow_many) {
            arguments.push_back("--multiple");
            arguments.push_back("--separator=\n");
        }
        if (!request.default_location.empty()) {
            std::string location = request.default_location;
            // A trailing slash makes zenity open the folder rather than select it.
            if (request.folder && location.back() != '/')
                location += '/';
            arguments.push_back("--filename=" + location);
        }
        for (auto const& [name, pattern] : request.filters) {
            std::string filter = name + " |";
            for (auto const& glob : patterns_of(pattern))
                filter += " " + glob;
            arguments.push_back("--file-filter=" + filter);
        }
        return arguments;
    }
    arguments.push_back(request.folder ? "--getexistingdirectory" : "--getopenfilename");
    if (request.allow_many && !request.folder) {
        arguments.push_back("--multiple");
        arguments.push_back("--separate-output");
    }
    // kdialog takes the start folder as a plain argument; keep one starting with "-" from
    // reading as an option.
    std::string location = request.default_location.empty() ? "." : request.default_location;
    if (location.front() == '-')
        location = "./" + location;
    arguments.push_back(location);
    if (!request.folder && !request.filters.empty()) {
        std::string filter;
        for (auto const& [name, pattern] : request.filters) {
            if (!filter.empty())
                filter += "\n";
            filter += name + " (";
            bool first = true;
            for (auto const& glob : patterns_of(pattern)) {
                filter += (first ? "" : " ") + glob;
                first = false;
            }
            filter += ")";
        }
        arguments.push_back(filter);
    }
    return arguments;
}

struct Outcome {
    enum class Kind { Chosen, Cancelled, Failed } kind;
    std::string output;
    std::string error;
};

Outcome run(std::vector<std::string> const& arguments) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {Outcome::Kind::Failed, {}, std::string("pipe: ") + std::strerror(errno)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned =
        posix_spawn(&child, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return {Outcome::Kind::Failed, {}, arguments[0] + ": " + std::strerror(spawned)};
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {Outcome::Kind::Chosen, std::move(output), {}};
    // Both tools answer 1 when the player closes the dialog without choosing.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1)
        return {Outcome::Kind::Cancelled, {}, {}};
    return {Outcome::Kind::Failed, {}, arguments[0] + " failed"};
}

void serve(Request request) {
    auto found = find_tool();
    if (!found) {
        fail("No file dialog is available: install zenity or kdialog");
        request.callback(request.userdata, nullptr, -1);
        return;
    }
    auto outcome = run(arguments_for(*found, request));
    if (outcome.kind == Outcome::Kind::Failed) {
        fail(outcome.error);
        request.callback(request.userdata, nullptr, -1);
        return;
    }
    std::vector<std::string> paths;
    std::string_view rest = outcome.output;
    while (!rest.empty()) {
        auto newline = rest.find('\n');
        auto line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        if (!line.empty())
            paths.emplace_back(line);
    }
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
