// The in-window interface in a real window on a private Xvfb through the SDL3 stand-in, on both
// back ends: a probe program runs a dialog, the menu bar and a question; xdotool clicks and types
// at points computed through the letterbox, each step once the probe says the box is drawn and a
// screenshot shows it.

#include "host/gl/gl.h"
#include "host/video/controls.h"
#include "host/video/menu.h"
#include "host/video/question.h"
#include "runtime/host/video/x_screenshot.h"
#include "sdl3_standin/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fmt/format.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so the probe inherits DISPLAY and the RECOMP_GLIDE value set just before.
extern char** environ;

namespace {

using namespace recomp;

// The probe's standard output, a line at a time.
class ProbeOutput {
public:
    // Takes over the descriptor, which the destructor closes.
    explicit ProbeOutput(int fd) : m_fd(fd) {}
    ~ProbeOutput() { close(m_fd); }

    // The next line that starts with the prefix; earlier lines are kept in `seen`.
    std::optional<std::string> wait_for(const std::string& prefix,
                                        std::chrono::seconds timeout = std::chrono::seconds(30)) {
        // One deadline covers the whole call. The time left is worked out again before each poll,
        // so a steady flow of other lines can't stretch the wait.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::size_t end;
            // Lines already in the buffer are used up before reading more, because one read can
            // bring several. What follows the matching line stays for the next call, while skipped
            // lines are gone from the buffer, so waits must come in the order in which the probe
            // prints.
            while ((end = m_buffer.find('\n')) != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                seen += line + "\n";
                // rfind from position 0 can match only at the start: "menu" finds "menu 1 11" but
                // not "drawn menu".
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd ready{m_fd, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[512];
            ssize_t got = read(m_fd, chunk, sizeof(chunk));
            // A read of 0 means the pipe's write end is closed, as when the probe has ended, so
            // there is no need to wait out the time.
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    std::string seen;

private:
    int m_fd;
    std::string m_buffer;
};

using video_x_test::screenshot;

// Allows a difference of 2 in each channel between the screenshot and the exact colour.
bool near(sdl3_test::Rgb a, sdl3_test::Rgb b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

constexpr sdl3_test::Rgb face{192, 192, 192}, selection{0, 0, 128};

struct ScreenPoint {
    float x, y;
    sdl3_test::Rgb colour;
};

class Probe {
public:
    // Starts the probe with its standard output on a pipe. RECOMP_GLIDE is set in this process
    // only around the spawn, which copies the environment, so that it doesn't stay set for what
    // runs next.
    explicit Probe(const char* glide) {
        int pipe_fds[2];
        EXPECT_EQ(pipe(pipe_fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        setenv("RECOMP_GLIDE", glide, 1);
        std::string program = INTERFACE_PROBE;
        std::vector<char*> argv{program.data(), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        unsetenv("RECOMP_GLIDE");
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its copy of the write end, or the read in wait_for would never
        // see the end of the output.
        close(pipe_fds[1]);
        output.emplace(pipe_fds[0]);
    }
    // When a failed assertion leaves the test early the probe is still running, so it is killed
    // and then waited for, to leave no zombie behind.
    ~Probe() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // Gives -1 when the probe is still running after 20 seconds or was ended by a signal.
    int exit_code() {
        int status = 0;
        bool ended = sdl3_test::wait_until(
            [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(20));
        if (!ended)
            return -1;
        // The process has been reaped and its id may be used again, so the destructor must not
        // send a signal to it.
        m_pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Where a point of the 640 x 480 screen lies on the X screen.
    std::pair<int, int> on_screen(float x, float y) const {
        // The 640 x 480 picture is scaled into the letterbox view and centred in the window. With
        // a view 1280 wide, x 600 lands 1200 pixels right of the view's left edge.
        GlRect view = letterbox_rect(geometry.width, geometry.height, 640, 480);
        int margin_y = (geometry.height - view.height) / 2;
        return {geometry.x + view.x + static_cast<int>(x * float(view.width) / 640.0f),
                geometry.y + margin_y + static_cast<int>(y * float(view.height) / 480.0f)};
    }

    // Waits until a screenshot shows every point in its colour.
    bool shows(std::initializer_list<ScreenPoint> points, std::string& seen) {
        // The probe reports a frame once it has presented it, which can be before the X server
        // shows it, so screenshots are taken until one matches or the wait runs out. A failed
        // screenshot just means another try.
        return sdl3_test::wait_until([&] {
            auto shot = screenshot();
            if (!shot)
                return false;
            // Cleared for each screenshot, so after a failure it holds the colours of the last one
            // only. The loop doesn't stop at the first wrong point, so all of them are listed.
            seen.clear();
            bool all = true;
            for (const ScreenPoint& point : points) {
                auto [sx, sy] = on_screen(point.x, point.y);
                auto colour = shot->at(sx, sy);
                seen += fmt::format("({}, {}): {} {} {}\n", point.x, point.y, colour.r, colour.g,
                                    colour.b);
                all = all && near(colour, point.colour);
            }
            return all;
        });
    }

    void click(float x, float y) {
        auto [sx, sy] = on_screen(x, y);
        // The click goes to wherever the pointer is, so the pointer is moved first.
        sdl3_test::run_command({"xdotool", "mousemove", std::to_string(sx), std::to_string(sy)});
        sdl3_test::run_command({"xdotool", "click", "1"});
    }

    void keys(std::initializer_list<const char*> names) {
        // No window manager gives the window the keyboard: take it first.
        sdl3_test::run_command({"xdotool", "windowfocus", "--sync", x_window});
        for (const char* name : names)
            sdl3_test::run_command({"xdotool", "key", name});
    }

    // Empty until the constructor has made the pipe and can hand over its read end.
    std::optional<ProbeOutput> output;
    std::string x_window;
    // The test has to fill this in before it calls on_screen, shows or click, which all compute
    // from it.
    sdl3_test::WindowGeometry geometry;

private:
    pid_t m_pid = 0;
};

TEST(InterfaceWindow, DialogMenuAndQuestionTakeTheMouseAndKeys) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    struct Case {
        const char* glide;
        const char* back_end;
    };
    // The setting "cpu" must lead to the renderer and "gpu" to OpenGL; the probe's first line says
    // which one it got.
    for (Case c : {Case{"cpu", "the renderer"}, Case{"gpu", "OpenGL"}}) {
        SCOPED_TRACE(c.back_end);
        Probe probe(c.glide);
        auto opened = probe.output->wait_for("window open");
        ASSERT_TRUE(opened) << probe.output->seen;
        ASSERT_EQ(*opened, std::string("window open with ") + c.back_end);
        auto x_window = sdl3_test::find_x_window("interface probe");
        ASSERT_TRUE(x_window);
        probe.x_window = *x_window;
        auto geometry = sdl3_test::window_geometry(*x_window);
        ASSERT_TRUE(geometry);
        probe.geometry = *geometry;
        std::string seen;

        // The dialog: a click on its second button.
        ASSERT_TRUE(probe.output->wait_for("drawn dialog")) << probe.output->seen;
        // The same title and labels as in the probe, because text widths can change the layout and
        // the points to click are computed from it.
        DialogView view{"Probe dialog", {}};
        for (const char* label : {"First", "Second"}) {
            DialogRow row;
            row.kind = DialogRowKind::ButtonRow;
            row.label = label;
            row.enabled = true;
            view.rows.push_back(row);
        }
        DialogLayout layout = layout_dialog(view);
        SDL_FRect second = dialog_row_rect(layout, 1);
        EXPECT_TRUE(probe.shows({{layout.x + layout.w - 10, layout.y + 12, selection},
                                 {layout.x + layout.w - 20, layout.y + layout.h - 6, face}},
                                seen))
            << seen;
        // Ten units in from the left and half way down, well inside the second row.
        probe.click(second.x + 10, second.y + second.h / 2);
        auto event = probe.output->wait_for("dialog event");
        ASSERT_TRUE(event) << probe.output->seen;
        // The probe prints the event's kind as a number and counts rows from 0, so the second
        // button is row 1.
        EXPECT_EQ(*event, "dialog event 0 row 1");

        // The menu: Down to its second item, Enter.
        ASSERT_TRUE(probe.output->wait_for("drawn menu")) << probe.output->seen;
        // Only the texts are repeated from the probe's menu, since this copy serves to compute the
        // layout and is never run.
        std::vector<MenuItem> items(2);
        items[0].text = "File";
        items[0].submenu.resize(2);
        items[0].submenu[0].text = "Open";
        items[0].submenu[1].text = "Save";
        items[1].text = "Quit";
        // The path has the first title open and its first item highlighted, which is how the menu
        // is expected to start.
        MenuLayout menu = layout_menu(items, {0, 0});
        EXPECT_TRUE(probe.shows({{600, 8, face},
                                 {menu.titles[0].rect.x + 2, 3, selection},
                                 {menu.panels[0].rect.x + menu.panels[0].rect.w - 10,
                                  menu.panels[0].items[0].rect.y + 2, selection}},
                                seen))
            << seen;
        // Down moves from "Open" to "Save", whose id in the probe is 11, so a lost key would give
        // 10 in the line checked below.
        probe.keys({"Down", "Return"});
        auto chosen = probe.output->wait_for("menu");
        ASSERT_TRUE(chosen) << probe.output->seen;
        EXPECT_EQ(*chosen, "menu 1 11");

        // The question: Left to the first button, Enter.
        ASSERT_TRUE(probe.output->wait_for("drawn question")) << probe.output->seen;
        QuestionLayout question = wrap_text("Is this the answer?");
        EXPECT_TRUE(probe.shows(
            {{question.panel.x + question.panel.w - 10, question.panel.y + 12, selection},
             {question.buttons[0].x + 10, question.buttons[0].y + 4, face}},
            seen))
            << seen;
        // The box starts with its second button selected, so Enter alone would answer no; "answer
        // yes" shows that both keys arrived.
        probe.keys({"Left", "Return"});
        auto answer = probe.output->wait_for("answer");
        ASSERT_TRUE(answer) << probe.output->seen;
        EXPECT_EQ(*answer, "answer yes");
        // The question is the probe's last step, so it should now return 0 from main by itself.
        EXPECT_EQ(probe.exit_code(), 0);
    }
}

} // namespace
