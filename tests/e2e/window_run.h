// Running a test program as a subprocess in a folder of its own, and checking what its window
// shows on the private X server the test runs under.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string read_file(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A shell command's exit code; -1 when it didn't exit.
inline int shell(std::string const& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line a shell command prints, without its line end.
inline std::string shell_line(std::string const& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char buffer[256] = {};
    std::string line = fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    pclose(pipe);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

// A fresh folder made from a mkdtemp pattern such as "/tmp/e2e-XXXXXX", holding the
// app/E2E.AppImage the runs are told they start from; empty when it can't be made.
inline fs::path new_run_folder(std::string pattern) {
    if (!mkdtemp(pattern.data()))
        return {};
    fs::path root = pattern;
    fs::create_directories(root / "app");
    std::ofstream(root / "app" / "E2E.AppImage") << "";
    return root;
}

// What every run's environment starts from: the system's PATH and the AppImage in `root`.
inline std::map<std::string, std::string> run_environment(fs::path const& root) {
    return {{"PATH", "/usr/bin:/bin"}, {"APPIMAGE", (root / "app" / "E2E.AppImage").string()}};
}

// Hands the sanitizer's options on to the program, where the test was given any.
inline void pass_asan_options(std::map<std::string, std::string>& environment) {
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        environment["ASAN_OPTIONS"] = asan;
}

// Everything a shell command prints, standard error included.
inline std::string command_output(std::string const& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Starts the program in `folder` with exactly this environment, its output in stdout.txt and
// stderr.txt there.
inline pid_t start_program(std::string program, std::vector<std::string> arguments,
                           fs::path const& folder,
                           std::map<std::string, std::string> const& environment) {
    std::vector<std::string> texts;
    for (auto const& [name, value] : environment)
        texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(120);
        int out = open((folder / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(121);
    }
    return child;
}

// The exit code, or 128 and the signal.
inline int wait_for_exit(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A finished run: its exit code and what it printed.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the program as start_program does, to its end.
inline Outcome run_program(std::string program, std::vector<std::string> arguments,
                           fs::path const& folder,
                           std::map<std::string, std::string> const& environment) {
    Outcome outcome;
    outcome.code =
        wait_for_exit(start_program(std::move(program), std::move(arguments), folder, environment));
    outcome.out = read_file(folder / "stdout.txt");
    outcome.err = read_file(folder / "stderr.txt");
    return outcome;
}

// Waits up to `seconds` for the file to appear.
inline bool wait_for_file(fs::path const& path, int seconds = 15) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The X id of the window with this title, or "" when there is none.
inline std::string window_id(std::string const& title) {
    return shell_line(fmt::format("xdotool search --name '^{}$' 2>/dev/null", title));
}

#ifdef WINDOW_PICTURE_SCRIPT
// Whether a screenshot of the window shows the expected 640 x 480 picture (window_picture.py
// judges), trying for a few seconds: the picture reaches the screen shortly after the program has
// drawn it. The last verdict is left in `verdict`.
inline bool window_shows(std::string const& id, fs::path const& expected, fs::path const& shot,
                         fs::path const& verdict) {
    std::string judge = fmt::format("/usr/bin/python3 {} {} {} > {} 2>&1", WINDOW_PICTURE_SCRIPT,
                                    shot.string(), expected.string(), verdict.string());
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (shell(fmt::format("import -window {} {}", id, shot.string())) == 0 && shell(judge) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
#endif

} // namespace e2e
