// Scripted runs of the windowed test release, headless, each in a folder of its own: the script's
// input reaches the window procedure, its lines reach a pipe and its exit codes are the program's.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct ScriptedResult {
    int code = -1;
    std::vector<std::string> lines; // standard output, read through a pipe
    std::string errors;
    std::set<fs::path> files; // what RECOMP_OUT holds afterwards
};

// The harness: the program with RECOMP_SCRIPT, a fresh RECOMP_OUT and RECOMP_HEADLESS, its
// standard output a pipe as under CI.
class ScriptedRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/e2e-script-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "app");
        std::ofstream(root / "app" / "E2E.AppImage") << "";
        fs::create_directories(root / "game" / "WIN");
        fs::copy_file(fs::path(WINDOW_FIXTURE_DIR) / "GAME.EXE",
                      root / "game" / "WIN" / "GAME.EXE");
        out = root / "run" / "out";
    }

    void TearDown() override { fs::remove_all(root); }

    ScriptedResult run(const std::string& script) {
        fs::remove_all(root / "run");
        fs::create_directories(out);
        std::vector<std::string> variables{
            "PATH=/usr/bin:/bin",         "APPIMAGE=" + (root / "app" / "E2E.AppImage").string(),
            "RECOMP_HEADLESS=1",          "RECOMP_SCRIPT=" + script,
            "RECOMP_OUT=" + out.string(),
        };
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = WINDOW_PROGRAM_PATH;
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
        std::string output;
        char buffer[4096];
        for (;;) {
            ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            output.append(buffer, std::size_t(got));
        }
        close(pipe_ends[0]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ScriptedResult result;
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.lines = lines_of(output);
        result.errors = read_file(root / "stderr.txt");
        for (const auto& entry : fs::recursive_directory_iterator(root / "run"))
            result.files.insert(fs::relative(entry.path(), root / "run"));
        return result;
    }

    // The window procedure's calls for input messages, as the program recorded them.
    std::vector<std::string> input_messages() {
        std::vector<std::string> found;
        for (const std::string& line : lines_of(read_file(root / "messages.txt"))) {
            std::istringstream in(line);
            std::string kind, hwnd;
            unsigned message = 0;
            if (in >> kind >> hwnd >> message && kind == "window" &&
                (message == 256 || message == 257 || message == 258 ||
                 (message >= 512 && message <= 517)))
                found.push_back(line.substr(line.find(' ', 7) + 1));
        }
        return found;
    }

    fs::path root;
    fs::path out;
};

TEST_F(ScriptedRun, InputStepsReachTheWindowProcedure) {
    ScriptedResult result = run("click:10,20 key:65 type:a;");
    EXPECT_EQ(result.code, 23) << result.errors;
    EXPECT_EQ(input_messages(), (std::vector<std::string>{
                                    "512 0x0 0x14000a",
                                    "513 0x1 0x14000a",
                                    "514 0x0 0x14000a",
                                    "256 0x41 0x0",
                                    "257 0x41 0x0",
                                    "256 0x41 0x0",
                                    "258 0x61 0x0",
                                    "257 0x41 0x0",
                                    "256 0xba 0x0",
                                    "258 0x3b 0x0",
                                    "257 0xba 0x0",
                                }));
}

TEST_F(ScriptedRun, LinesAndExitCodes) {
    struct Case {
        std::string script;
        int code;
        std::vector<std::string> tail; // the last lines printed
    };
    const std::vector<Case> cases = {
        {"peek:400000 quit", 0, {"peek 400000 = 0x905a4d", "the script ended the run"}},
        {"expect:400000,4d,ff menu-quit",
         0,
         {"expect 400000 = 0x4d: ok", "the player quit from the menu"}},
        {"expect:400000,4e,ff quit", 3, {"expect failed: 400000 holds 0x4d, not 0x4e"}},
        {"changed:x", 3, {"expect failed: only 0.0% of the screen changed from x, not 20%"}},
        {"errors:401000 hits:zz watch:x quit",
         0,
         {"unknown script step: watch:x", "the script ended the run"}},
    };
    for (const Case& c : cases) {
        ScriptedResult result = run(c.script);
        EXPECT_EQ(result.code, c.code) << c.script << "\n" << result.errors;
        ASSERT_GE(result.lines.size(), c.tail.size()) << c.script;
        EXPECT_EQ(std::vector<std::string>(result.lines.end() - std::ptrdiff_t(c.tail.size()),
                                           result.lines.end()),
                  c.tail)
            << c.script;
    }
}

TEST_F(ScriptedRun, NamesThatLeaveTheOutputFolderWriteNothing) {
    ScriptedResult result = run("record:../x,0.5 record:a/b,0.5 quit");
    EXPECT_EQ(result.code, 0) << result.errors;
    std::string out_text = out.string();
    EXPECT_NE(
        std::find(result.lines.begin(), result.lines.end(),
                  "sound not saved as " + out_text + "/../x.wav: the name isn't a plain file name"),
        result.lines.end());
    EXPECT_EQ(result.files, std::set<fs::path>{"out"});
}

} // namespace
