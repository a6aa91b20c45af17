/*
 * Lets a test write a script as one line of text, run a single message check on the fake clock and
 * compare what was printed or queued. Only the tests move the clock.
 */
#pragma once

#include "runtime/host/user32/window_fixture.h"

#include "host/script/script.h"

#include <ostream>

#include <sstream>

namespace recomp::testing {

// A machine on the fake clock whose script a test sets; the runner is called directly.
class ScriptTest : public WindowTest {
protected:
    static constexpr uint64_t second = 1'000'000'000;

    void SetUp() override {
        WindowTest::SetUp();
        // All three times start at the current fake time, so no waiting time has built up before
        // the first check.
        host->script.next_step_at = fake_now_ns;
        host->script.last_check_at = fake_now_ns;
        host->script.fps_at = fake_now_ns;
    }

    // Steps are split at white space, so a step can't contain a space. An empty text also turns
    // the watchdog off.
    void set_steps(std::string_view text) {
        host->script.steps.clear();
        std::istringstream in{std::string(text)};
        for (std::string step; in >> step;)
            host->script.steps.push_back(step);
        host->script.watchdog_on = !host->script.steps.empty();
    }

    // Runs one message check and answers what it printed.
    std::string check() {
        return captured_stdout([&] { run_script(ctx()); });
    }

    std::string run(std::string_view text) {
        set_steps(text);
        return check();
    }

    std::vector<GuestMessage> ring() const {
        return {host->message_queue.begin(), host->message_queue.end()};
    }
};

} // namespace recomp::testing

namespace recomp {

inline bool operator==(const GuestMessage& a, const GuestMessage& b) {
    return a.message == b.message && a.wparam == b.wparam && a.lparam == b.lparam;
}

// Prints the message number in decimal and both parameters in hex, then sets the stream back to
// decimal.
inline std::ostream& operator<<(std::ostream& out, const GuestMessage& m) {
    return out << "{" << m.message << ", " << std::hex << m.wparam << ", " << m.lparam << std::dec
               << "}";
}

} // namespace recomp
