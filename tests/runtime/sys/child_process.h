#pragma once

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Runs a check in a forked child, for what can happen only once per process (the guest memory
// reservation) or ends the process (faults, exits). The child's standard output and error are
// captured.
struct ChildResult {
    int status{0};
    std::string output;

    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killed_by(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

// The body answers an empty text when its checks hold, else what went wrong; the child then exits
// with 0 or 1 after printing that text.
inline ChildResult run_in_child(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {-1, "pipe failed"};
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[1]);
        std::string failure = body();
        if (!failure.empty()) {
            (void)!write(STDERR_FILENO, failure.data(), failure.size());
            _exit(1);
        }
        _exit(0);
    }
    close(pipe_ends[1]);
    ChildResult result;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        result.output.append(buffer, count);
    }
    close(pipe_ends[0]);
    waitpid(child, &result.status, 0);
    return result;
}
