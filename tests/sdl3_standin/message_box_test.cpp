// The error box of start-up, shown before SDL's video starts, in a process of its own (SDL2
// shows it from a forked child, which must not race other threads of the test). It closes when
// xdotool presses Return.

#include "support.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

TEST(Sdl3StandinMessageBox, ClosesWithReturn) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    sdl3_test::TemporaryFolder folder;
    std::string log = folder.path + "/box.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A forked helper of SDL2 may outlive a failed run: keep it off the test's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string program = SHOW_MESSAGE_BOX;
    std::vector<char*> argv{program.data(), const_cast<char*>("standin message"),
                            const_cast<char*>("The game folder is missing."), nullptr};
    pid_t box = 0;
    ASSERT_EQ(posix_spawn(&box, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto x_window = sdl3_test::find_x_window("standin message");
    EXPECT_TRUE(x_window.has_value());
    int status = 0;
    bool closed = false;
    for (int attempt = 0; x_window && attempt < 30 && !closed; ++attempt) {
        // No window manager gives the box the keyboard: take it for the box, then press Return.
        sdl3_test::run_command({"xdotool", "windowfocus", *x_window});
        sdl3_test::run_command({"xdotool", "key", "Return"});
        closed = sdl3_test::wait_until([&] { return waitpid(box, &status, WNOHANG) == box; },
                                       std::chrono::seconds(1));
    }
    if (!closed) {
        kill(box, SIGKILL);
        waitpid(box, &status, 0);
        FAIL() << "the message box did not close";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
