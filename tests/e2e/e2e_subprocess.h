#pragma once

// What the end-to-end tests of the sound runs share: starting the test program as a subprocess in
// a folder with an environment of its own, reading what it left, and sox's view of its sound.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string read_file(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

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

// Runs the program with the arguments in `folder`, its standard output and error going to
// stdout.txt and stderr.txt there; answers the exit code (128 + the signal when killed).
inline int run_program(fs::path const& folder, std::vector<std::string> argv,
                       std::map<std::string, std::string> const& environment) {
    std::vector<std::string> entries;
    for (auto const& [name, value] : environment)
        entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(120);
        int out = open((folder / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execve(args[0], args.data(), envp.data());
        _exit(121);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The strongest frequency of sox's spectrum of one channel of a float stereo raw file at
// 44100 Hz over [start, start + length) seconds.
inline double peak_frequency(fs::path const& raw, int channel, double start, double length) {
    std::istringstream lines(command_output(
        "sox -t f32 -r 44100 -c 2 " + raw.string() + " -n trim " + std::to_string(start) + " " +
        std::to_string(length) + " remix " + std::to_string(channel) + " stat -freq"));
    double best = NAN, best_power = -1.0, frequency = 0.0, power = 0.0;
    std::string line;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "%lf %lf", &frequency, &power) == 2 && power > best_power) {
            best = frequency;
            best_power = power;
        }
    }
    return best;
}

} // namespace e2e
