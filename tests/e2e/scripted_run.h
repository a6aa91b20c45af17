#pragma once

// The harness of scripted runs: a test release in a folder of its own, run headless with
// RECOMP_SCRIPT and a fresh RECOMP_OUT, its standard output a pipe as under CI. A run ends when
// the program exits, or is killed once its lines hold what the test waits for or its time is up.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace scripted {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Result {
    int code = -1;                  // the exit code, or 128 + the signal
    bool killed = false;            // still running when the harness stopped it
    std::vector<std::string> lines; // standard output
    std::string errors;
    std::set<fs::path> files; // what RECOMP_OUT holds afterwards
};

// When to stop a program that is still running: after `seconds`, or once `enough` holds for the
// lines printed so far.
struct Stop {
    int seconds = 60;
    std::function<bool(const std::vector<std::string>&)> enough;
};

class Run : public ::testing::Test {
protected:
    // The Windows release's program file goes to game/{folder}/GAME.EXE.
    void prepare(const fs::path& game_exe, const std::string& folder = "WIN") {
        ASSERT_NO_FATAL_FAILURE(make_root());
        fs::create_directories(root / "game" / folder);
        fs::copy_file(game_exe, root / "game" / folder / "GAME.EXE");
    }

    // The DOS release: MAV.EXE in the game folder beside the game's data folder.
    void prepare_dos(const fs::path& mav_exe) {
        ASSERT_NO_FATAL_FAILURE(make_root());
        fs::create_directories(root / "game" / "Velmar");
        std::ofstream(root / "game" / "Velmar" / "MAIN.PAC") << "";
        fs::copy_file(mav_exe, root / "game" / "MAV.EXE");
    }

    void make_root() {
        char pattern[] = "/tmp/e2e-script-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "E2E.AppImage") << "";
        out = root / "run" / "out";
    }

    void TearDown() override {
        if (!root.empty())
            fs::remove_all(root);
    }

    // No script when `script` is none.
    Result run(const std::string& program, const std::optional<std::string>& script,
               const Stop& stop = {}, std::vector<std::string> arguments = {}) {
        fs::remove_all(root / "run");
        fs::create_directories(out);
        std::vector<std::string> variables{
            "PATH=/usr/bin:/bin",
            "APPIMAGE=" + (root / "app" / "E2E.AppImage").string(),
            "RECOMP_HEADLESS=1",
            "RECOMP_OUT=" + out.string(),
        };
        if (script)
            variables.push_back("RECOMP_SCRIPT=" + *script);
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            variables.push_back(std::string("ASAN_OPTIONS=") + asan);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string path = program;
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int pipe_ends[2];
        EXPECT_EQ(pipe(pipe_ends), 0);
        pid_t child = fork();
        if (child == 0) {
            if (chdir(root.c_str()) != 0)
                _exit(120);
            int err = open((root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(pipe_ends[1], 1);
            dup2(err, 2);
            close(pipe_ends[0]);
            close(pipe_ends[1]);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(121);
        }
        close(pipe_ends[1]);

        Result result;
        std::string output;
        bool closed = false; // the program's end closes the pipe
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(stop.seconds);
        for (;;) {
            if (stop.enough && stop.enough(lines_of(output)))
                break;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd ready{pipe_ends[0], POLLIN, 0};
            int polled = ::poll(&ready, 1, int(left.count()));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                break;
            char buffer[4096];
            ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                closed = true;
                break;
            }
            output.append(buffer, std::size_t(got));
        }
        int status = 0;
        bool reaped = false;
        if (!closed) {
            reaped = waitpid(child, &status, WNOHANG) == child;
            if (!reaped) {
                result.killed = true;
                kill(child, SIGKILL);
            }
        }
        if (!reaped) {
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        close(pipe_ends[0]);
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.lines = lines_of(output);
        result.errors = read_file(root / "stderr.txt");
        for (const auto& entry : fs::recursive_directory_iterator(root / "run"))
            result.files.insert(fs::relative(entry.path(), root / "run"));
        return result;
    }

    fs::path root;
    fs::path out;
};

} // namespace scripted
