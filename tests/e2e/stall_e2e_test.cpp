// The stall test release, headless: a scripted run that stops checking its messages reports
// where it is once, through a pipe, while it still spins; a run without a script says nothing.
#include "stall_layout.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class StalledRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/e2e-stall-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "E2E.AppImage") << "";
        fs::create_directories(root / "game" / "WIN");
        fs::copy_file(fs::path(STALL_FIXTURE_DIR) / "GAME.EXE", root / "game" / "WIN" / "GAME.EXE");
    }

    void TearDown() override { fs::remove_all(root); }

    // Runs the program until `seconds` have passed or it has printed `wanted` lines that begin
    // with "stalled:", then kills it; answers every line it printed and whether it was still
    // running at the end.
    std::vector<std::string> run(const char* script, int seconds, std::size_t wanted,
                                 bool& still_running) {
        std::vector<std::string> variables{
            "PATH=/usr/bin:/bin",
            "APPIMAGE=" + (root / "app" / "E2E.AppImage").string(),
            "RECOMP_HEADLESS=1",
            "RECOMP_OUT=" + root.string(),
        };
        if (script)
            variables.push_back(std::string("RECOMP_SCRIPT=") + script);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = STALL_PROGRAM_PATH;
        char* argv[] = {program.data(), nullptr};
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
            execve(program.c_str(), argv, envp.data());
            _exit(121);
        }
        close(pipe_ends[1]);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string output;
        auto stalled_lines = [&] {
            std::size_t count = 0;
            for (std::size_t at = output.find("stalled:"); at != std::string::npos;
                 at = output.find("stalled:", at + 1))
                count += output.find('\n', at) != std::string::npos;
            return count;
        };
        while (stalled_lines() < wanted) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd ready{pipe_ends[0], POLLIN, 0};
            if (::poll(&ready, 1, int(left.count())) <= 0)
                continue;
            char buffer[4096];
            ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            output.append(buffer, std::size_t(got));
        }
        int status = 0;
        still_running = waitpid(child, &status, WNOHANG) == 0;
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        close(pipe_ends[0]);
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path root;
};

std::vector<std::string> stalled(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.starts_with("stalled:"))
            found.push_back(line);
    }
    return found;
}

TEST_F(StalledRun, AScriptedStallIsReportedOnceWhileItSpins) {
    bool still_running = false;
    std::vector<std::string> lines = run("wait:1000", 40, 2, still_running);
    EXPECT_TRUE(still_running);
    std::vector<std::string> found = stalled(lines);
    ASSERT_EQ(found.size(), 2u) << testing::PrintToString(lines);
    std::string prefix = "stalled: no message check for 10 s; code on the stack: ";
    ASSERT_TRUE(found[0].starts_with(prefix)) << found[0];
    std::istringstream addresses(found[0].substr(prefix.size()));
    std::vector<uint32_t> words;
    for (std::string word; addresses >> word;)
        words.push_back(uint32_t(std::stoul(word, nullptr, 16)));
    EXPECT_NE(std::find(words.begin(), words.end(), START_AFTER_SPIN), words.end()) << found[0];
    // The registers of the spinning loop, not those of the timer callback that ran last.
    EXPECT_TRUE(found[1].starts_with(
        "stalled: eax 1111 ebx 2222 ecx 3333 edx 4444 esi 5555 edi 6666 ebp 7777 esp "))
        << found[1];
}

TEST_F(StalledRun, WithoutAScriptNothingIsReported) {
    bool still_running = false;
    std::vector<std::string> lines = run(nullptr, 12, 1, still_running);
    EXPECT_TRUE(still_running);
    EXPECT_TRUE(stalled(lines).empty()) << testing::PrintToString(lines);
}

} // namespace
