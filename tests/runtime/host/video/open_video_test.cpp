// The back-end choice of open_video, one process per row, against a recording SDL3 that answers
// as no real driver can be made to (tests/runtime/host/video/fixtures/recording_sdl3.c).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. run_probe copies the environment from it.
extern char** environ;

namespace {

// What one probe process left behind: both output streams in full, and the recorded SDL calls, one
// per line in call order.
struct ProbeRun {
    std::string out, err;
    std::vector<std::string> calls;
    // Tells a log that was never created from an empty one, which calls alone can't do.
    bool log_exists = false;
};

// Returns only once every write end of the pipe is closed, or on a read error, so the caller must
// close its own copy first.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// Runs the probe with only these RECOMP_ and FAKE_ variables set.
ProbeRun run_probe(const std::map<std::string, std::string>& variables, std::size_t icon_length,
                   const char* sdl3_folder = RECORDING_SDL3_FOLDER, int exit_code = 0) {
    // The process id keeps test processes running side by side off each other's log. Removing the
    // file first stops an old log from passing for this run's.
    auto log = std::filesystem::temp_directory_path() /
               ("video_probe_" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log);
    std::vector<std::string> environment;
    // Settings of the surrounding shell must not leak in. They are dropped rather than blanked
    // because an empty value can count as set, as RECOMP_NO_VSYNC does.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("RECOMP_") && !text.starts_with("FAKE_") &&
            !text.starts_with("LD_LIBRARY_PATH="))
            environment.emplace_back(text);
    }
    // Makes the dynamic loader find the SDL3 in this folder ahead of the system's.
    environment.push_back(std::string("LD_LIBRARY_PATH=") + sdl3_folder);
    environment.push_back("FAKE_SDL3_LOG=" + log.string());
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    // These pointers refer into the strings of environment, so nothing may be added to it from
    // here on.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    // posix_spawn finds the end of the list by this null.
    envp.push_back(nullptr);

    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output and error go into separate pipes, since the tests compare them
    // separately.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::string length = std::to_string(icon_length);
    char* argv[] = {const_cast<char*>(VIDEO_PROBE), length.data(), nullptr};
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, VIDEO_PROBE, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held these write ends open, read_all would wait forever even after the
    // child had exited.
    close(out[1]);
    close(err[1]);
    ProbeRun run;
    run.out = read_all(out[0]);
    run.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal fails here too, because WIFEXITED is then false. The captured
    // error text is printed to show why.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exit_code) << run.err;
    // Read after waitpid, when the child can write no more to it.
    std::ifstream file(log);
    run.log_exists = file.good();
    for (std::string line; std::getline(file, line);)
        run.calls.push_back(line);
    std::filesystem::remove(log);
    return run;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Whether the calls hold these lines in this order, others between them allowed.
bool in_order(const std::vector<std::string>& calls, const std::vector<std::string>& wanted) {
    // Index of the next wanted line. With calls a, x, b and wanted a, b it goes 1, 1, 2 and
    // matches. Lines are compared whole, so a trailing "refused" or "failed" matters. An empty
    // wanted list always matches, and such a row needs another check.
    std::size_t at = 0;
    for (const auto& call : calls) {
        if (at < wanted.size() && call == wanted[at])
            ++at;
    }
    return at == wanted.size();
}

// Used mostly to prove that a call never happened, whatever its arguments. "SDL_CreateRenderer"
// does not match "SDL_CreateSoftwareRenderer", which the OpenGL back end does call.
bool any_starts_with(const std::vector<std::string>& calls, std::string_view prefix) {
    for (const auto& call : calls) {
        if (call.starts_with(prefix))
            return true;
    }
    return false;
}

// The number after the arrow is the window's, and later calls name the window by it. The flags of
// the two kinds differ in 0x2, which asks for an OpenGL window.
constexpr const char* gl_window = "SDL_CreateWindow Probe title 1280 960 0x22 -> 1";
constexpr const char* renderer_window_first = "SDL_CreateWindow Probe title 1280 960 0x20 -> 1";
// Window number 2, because the abandoned OpenGL window had already taken 1.
constexpr const char* renderer_window_second = "SDL_CreateWindow Probe title 1280 960 0x20 -> 2";
constexpr const char* hardware_line = "OpenGL 3.3.0 Fake on Fake GPU 9000\n";
// Every fall-back after the context stands destroys it, then the window.
const std::vector<std::string> torn_down = {gl_window,
                                            "SDL_GL_CreateContext 1",
                                            "SDL_GL_DestroyContext 1",
                                            "SDL_DestroyWindow 1",
                                            renderer_window_second,
                                            "SDL_CreateRenderer 2 (default)"};

// One environment and what it must lead to. The output text is what comes before the backend line,
// the calls may have others between them, and the error text must match exactly, so by default it
// must be empty.
struct Row {
    const char* name;
    std::map<std::string, std::string> variables;
    std::string backend;
    std::string out;
    std::vector<std::string> calls; // in this order
    std::string err = "";
};

TEST(OpenVideo, ChoosesTheBackEndAndSaysWhy) {
    // The overlay is 640 x 480 at scale 3, hence the 1920 x 1440 surface. RECOMP_GLIDE is matched
    // by exact case, while software drivers are recognised in either case. A missing function is
    // reported on the error stream before the hardware line could appear; a failing shader is
    // reported after that line.
    const std::vector<Row> rows = {
        {"hardware OpenGL",
         {},
         "gl",
         hardware_line,
         {"SDL_SetHint SDL_MOUSE_RELATIVE_SYSTEM_SCALE 1", "SDL_Init 0x20", "SDL_Init 0x2000",
          "SDL_GL_SetAttribute 17 3", "SDL_GL_SetAttribute 18 3", "SDL_GL_SetAttribute 20 1",
          gl_window, "SDL_GL_CreateContext 1", "SDL_CreateSurface 1920 1440 0x16762004",
          "SDL_CreateSoftwareRenderer 1920x1440", "SDL_SetRenderScale 3 3",
          "SDL_GL_SetSwapInterval 1", "SDL_HideCursor"}},
        {"processor asked for",
         {{"RECOMP_GLIDE", "cpu"}},
         "renderer",
         "",
         {renderer_window_first, "SDL_CreateRenderer 1 (default)", "SDL_SetRenderVSync 1",
          "SDL_SetRenderLogicalPresentation 640 480 2", "SDL_CreateTexture 0x15151002 1 640 480",
          "SDL_HideCursor"}},
        {"software driver kept for gpu",
         {{"RECOMP_GLIDE", "gpu"}, {"FAKE_GL_RENDERER", "llvmpipe (LLVM 15.0.6, 256 bits)"}},
         "gl",
         "OpenGL 3.3.0 Fake on llvmpipe (LLVM 15.0.6, 256 bits)\n",
         {gl_window}},
        {"GPU in capitals counts as neither",
         {{"RECOMP_GLIDE", "GPU"}, {"FAKE_GL_RENDERER", "llvmpipe (LLVM 15.0.6, 256 bits)"}},
         "renderer",
         "OpenGL here is software (llvmpipe (LLVM 15.0.6, 256 bits)), so the processor draws\n",
         torn_down},
        {"software named in capitals",
         {{"FAKE_GL_RENDERER", "Mesa SOFTWARE Rasterizer"}},
         "renderer",
         "OpenGL here is software (Mesa SOFTWARE Rasterizer), so the processor draws\n",
         torn_down},
        {"swrast",
         {{"FAKE_GL_RENDERER", "Gallium SWRAST"}},
         "renderer",
         "OpenGL here is software (Gallium SWRAST), so the processor draws\n",
         torn_down},
        {"no context",
         {{"FAKE_SDL3_NO_CONTEXT", "1"}},
         "renderer",
         "no OpenGL 3.3 here, so the processor draws\n",
         {gl_window, "SDL_GL_CreateContext 1 failed", "SDL_DestroyWindow 1",
          renderer_window_second}},
        {"a missing OpenGL function",
         {{"FAKE_GL_MISSING", "glBlitFramebuffer"}},
         "renderer",
         "",
         torn_down,
         "this OpenGL has no glBlitFramebuffer\n"},
        {"a failing shader",
         {{"FAKE_GL_SHADER_LOG", "0:3(1): error: broken"}},
         "renderer",
         std::string(hardware_line) +
             "OpenGL can't be used, so the processor draws: 0:3(1): error: broken\n",
         torn_down},
        {"no overlay renderer",
         {{"FAKE_SDL3_NO_OVERLAY", "1"}},
         "renderer",
         hardware_line,
         torn_down},
        {"no OpenGL window",
         {{"FAKE_SDL3_NO_GL_WINDOW", "1"}},
         "renderer",
         "",
         {"SDL_CreateWindow Probe title 1280 960 0x22 failed", renderer_window_first}},
    };
    for (const auto& row : rows) {
        ProbeRun run = run_probe(row.variables, 0);
        // Joining the expected text and the backend line leaves no room for an extra message
        // between them. Lines after the backend are left to other tests.
        EXPECT_TRUE(run.out.starts_with(row.out + "backend " + row.backend + "\n"))
            << row.name << ":\n"
            << run.out;
        EXPECT_EQ(run.err, row.err) << row.name;
        EXPECT_TRUE(in_order(run.calls, row.calls)) << row.name << ":\n" << joined(run.calls);
        // After a fall-back, the OpenGL window and context calls are legitimately in the log, so
        // the mark of the other back end is a call it makes only once it is in use.
        const char* other_back_end =
            row.backend == "renderer" ? "SDL_GL_SetSwapInterval" : "SDL_CreateRenderer";
        EXPECT_FALSE(any_starts_with(run.calls, other_back_end)) << row.name;
        // When the processor is asked for outright, OpenGL must not even be tried, so here the
        // whole SDL_GL_ family is ruled out.
        if (row.variables.count("RECOMP_GLIDE") && row.variables.at("RECOMP_GLIDE") == "cpu") {
            EXPECT_FALSE(any_starts_with(run.calls, "SDL_GL_")) << row.name;
        }
    }
}

TEST(OpenVideo, VsyncIsWhatSdlAnswered) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        const char* vsync;
        std::vector<std::string> calls;
        // Prefix of a call that must not occur, or null for no such check. The last row needs it,
        // since its empty call list proves nothing.
        const char* absent;
    };
    for (const auto& row : std::vector<Case>{
             {"OpenGL", {}, "vsync 1", {"SDL_GL_SetSwapInterval 1"}, nullptr},
             {"OpenGL, refused",
              {{"FAKE_SDL3_REFUSE_VSYNC", "1"}},
              "vsync 0",
              {"SDL_GL_SetSwapInterval 1 refused"},
              nullptr},
             {"OpenGL, switched off by an empty value",
              {{"RECOMP_NO_VSYNC", ""}},
              "vsync 0",
              {"SDL_GL_SetSwapInterval 0"},
              nullptr},
             {"renderer", {{"RECOMP_GLIDE", "cpu"}}, "vsync 1", {"SDL_SetRenderVSync 1"}, nullptr},
             {"renderer, refused",
              {{"RECOMP_GLIDE", "cpu"}, {"FAKE_SDL3_REFUSE_VSYNC", "1"}},
              "vsync 0",
              {"SDL_SetRenderVSync 1 refused"},
              nullptr},
             {"renderer, switched off",
              {{"RECOMP_GLIDE", "cpu"}, {"RECOMP_NO_VSYNC", ""}},
              "vsync 0",
              {},
              "SDL_SetRenderVSync"},
         }) {
        ProbeRun run = run_probe(row.variables, 0);
        // The newline keeps "vsync 1" from matching a longer number.
        EXPECT_NE(run.out.find(std::string(row.vsync) + "\n"), std::string::npos)
            << row.name << ":\n"
            << run.out;
        EXPECT_TRUE(in_order(run.calls, row.calls)) << row.name << ":\n" << joined(run.calls);
        if (row.absent) {
            EXPECT_FALSE(any_starts_with(run.calls, row.absent)) << row.name;
        }
    }
}

TEST(OpenVideo, FullscreenOnlyForExactlyOne) {
    struct Case {
        // Empty and unset are different environments, so nullopt leaves the variable out
        // altogether.
        std::optional<std::string> value;
        bool fullscreen;
    };
    for (const auto& row : {Case{"1", true}, Case{"true", false}, Case{"01", false},
                            Case{"", false}, Case{std::nullopt, false}}) {
        std::map<std::string, std::string> variables{{"RECOMP_GLIDE", "cpu"}};
        if (row.value)
            variables["RECOMP_FULLSCREEN"] = *row.value;
        ProbeRun run = run_probe(variables, 0);
        EXPECT_NE(run.out.find(row.fullscreen ? "fullscreen 1\n" : "fullscreen 0\n"),
                  std::string::npos)
            << row.value.value_or("(unset)");
        // Checks both directions: the call must be there for "1" and must be missing for every
        // other value.
        EXPECT_EQ(in_order(run.calls, {"SDL_SetWindowFullscreen 1 1"}), row.fullscreen)
            << row.value.value_or("(unset)");
    }
}

TEST(OpenVideo, UsesTheIconOnlyAtItsExactLength) {
    // 64 x 64 pixels of 4 bytes are 16384 bytes, with rows of 256. One byte fewer or more must be
    // refused, as must no icon.
    for (std::size_t length :
         {std::size_t{16384}, std::size_t{16383}, std::size_t{16385}, std::size_t{0}}) {
        // Each back end opens its own window, so the icon is checked on both.
        for (const char* glide : {"cpu", "gpu"}) {
            ProbeRun run = run_probe({{"RECOMP_GLIDE", glide}}, length);
            bool used = length == 16384;
            EXPECT_EQ(in_order(run.calls, {"SDL_CreateSurfaceFrom 64 64 0x16762004 256",
                                           "SDL_SetWindowIcon 1 11 22 33"}),
                      used)
                << length << " " << glide << ":\n"
                << joined(run.calls);
            // With a wrong length the check above would also pass if a surface were made and then
            // not used; this one demands that none is made.
            EXPECT_EQ(any_starts_with(run.calls, "SDL_CreateSurfaceFrom"), used);
        }
    }
    // A surface that can't be made leaves the window without an icon, and nothing else changes.
    ProbeRun run = run_probe({{"FAKE_SDL3_FAIL_ICON", "1"}}, 16384);
    EXPECT_TRUE(run.out.starts_with(std::string(hardware_line) + "backend gl\n")) << run.out;
    EXPECT_FALSE(any_starts_with(run.calls, "SDL_SetWindowIcon"));
}

TEST(OpenVideo, OpensNothingWhenHeadlessOrWithoutARenderer) {
    // Set but empty is enough for headless: the variable's presence counts, not its value.
    ProbeRun headless = run_probe({{"RECOMP_HEADLESS", ""}}, 0);
    EXPECT_EQ(headless.out, "backend none\n");
    EXPECT_FALSE(headless.log_exists) << "SDL3 is not even asked";

    // The renderer's window stays open without drawing.
    ProbeRun no_renderer = run_probe({{"RECOMP_GLIDE", "cpu"}, {"FAKE_SDL3_NO_RENDERER", "1"}}, 0);
    // Compared whole, so no reason and no further line is printed.
    EXPECT_EQ(no_renderer.out, "backend none\n");
    EXPECT_TRUE(
        in_order(no_renderer.calls, {renderer_window_first, "SDL_CreateRenderer 1 failed"}));
    // Unlike the OpenGL fall-backs, which destroy their window before opening another.
    EXPECT_FALSE(any_starts_with(no_renderer.calls, "SDL_DestroyWindow"));
}

TEST(OpenVideo, AnSdl3WithoutAFunctionTheWindowNeedsIsFatal) {
    // Off the game thread a fatal error exits with 101.
    ProbeRun run = run_probe({{"RECOMP_GLIDE", "cpu"}}, 0, PARTIAL_SDL3_FOLDER, 101);
    EXPECT_NE(run.err.find("this SDL3 has no SDL_SetWindowFullscreen"), std::string::npos)
        << run.err;
    // Both calls come before the exit, so the missing function is fatal only after the window is
    // up and the cursor hidden.
    EXPECT_TRUE(in_order(run.calls, {renderer_window_first, "SDL_HideCursor"}));
}

TEST(OpenVideo, DisplayPeriodFromTheReportedRate) {
    struct Case {
        const char* rate;
        const char* period;
    };
    // 144 Hz gives 1000000000 / 144 = 6944444 ns. For 60 Hz the expected value lies just above the
    // exact 16666666.67, so this row also pins the rounding. A rate of 23, zero, not a number or
    // none falls back to 16667000.
    for (auto row : {Case{"144", "period 6944444\n"}, Case{"60", "period 16666668\n"},
                     Case{"23", "period 16667000\n"}, Case{"0", "period 16667000\n"},
                     Case{"nan", "period 16667000\n"}, Case{"none", "period 16667000\n"}}) {
        ProbeRun run = run_probe({{"FAKE_SDL3_REFRESH", row.rate}}, 0);
        EXPECT_NE(run.out.find(row.period), std::string::npos) << row.rate << ":\n" << run.out;
    }
}

} // namespace
