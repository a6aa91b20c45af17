// Runs the windowed test program headless as a subprocess in a folder of its own and checks its
// message loop by what the procedures recorded, its lines and its exit code.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/e2e-window-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "E2E.AppImage") << "";
        fs::create_directories(root / "game" / "WIN");
        fs::copy_file(fs::path(WINDOW_FIXTURE_DIR) / "GAME.EXE",
                      root / "game" / "WIN" / "GAME.EXE");
    }

    void TearDown() override { fs::remove_all(root); }

    // Runs the program with no display and no SDL3; answers its exit code.
    int run() {
        std::string path = "PATH=/usr/bin:/bin";
        std::string appimage = "APPIMAGE=" + (root / "app" / "E2E.AppImage").string();
        std::string headless = "RECOMP_HEADLESS=1";
        char* envp[] = {path.data(), appimage.data(), headless.data(), nullptr};
        std::string program = WINDOW_PROGRAM_PATH;
        char* argv[] = {program.data(), nullptr};
        pid_t child = fork();
        if (child == 0) {
            if (chdir(root.c_str()) != 0)
                _exit(120);
            int out = open((root / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execve(program.c_str(), argv, envp);
            _exit(121);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    fs::path root;
};

TEST_F(WindowRun, RunsTheMessageLoopHeadlessAndExitsWithTheQuitCode) {
    int code = run();
    EXPECT_EQ(code, 23) << read_file(root / "stderr.txt");
    EXPECT_EQ(read_file(root / "stdout.txt"),
              "1 modules loaded, 3 functions, 16 imports for the runtime\n"
              "message box: E2E Window: quit with 23 after 3 ticks\n"
              "the game exited with code 23\n");
    EXPECT_EQ(read_file(root / "stderr.txt"), "");
    // Creation, the four activation messages, the painting that UpdateWindow asks for,
    // DirectInput's answers, then the window-less timer (set first, and sooner due) before the
    // window's three ticks.
    EXPECT_EQ(read_file(root / "messages.txt"), "window 0x104 1 0x0 0x7ffc0000\n"
                                                "window 0x104 24 0x1 0x0\n"
                                                "window 0x104 28 0x1 0x0\n"
                                                "window 0x104 6 0x1 0x0\n"
                                                "window 0x104 7 0x0 0x0\n"
                                                "dinput 0x0 0x0 0x0, keys down 0\n"
                                                "window 0x104 15 0x0 0x0\n"
                                                "timer 0x104 275 0x108, KillTimer 1\n"
                                                "window 0x104 275 0x1 0x0\n"
                                                "window 0x104 275 0x1 0x0\n"
                                                "window 0x104 275 0x1 0x0\n"
                                                "KillTimer 1\n");
}

} // namespace
