#include "host/script/script.h"

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "sys/fatal.h"
#include "sys/platform.h"

#include <string_view>

namespace recomp {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::vector<std::string> script_steps(std::string_view text) {
    std::vector<std::string> steps;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_blank(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !is_blank(text[end]))
            ++end;
        if (end > at)
            steps.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return steps;
}

ScriptState new_script_state() {
    ScriptState state;
    if (auto script = sys::get_environment("RECOMP_SCRIPT")) {
        for (auto& step : script_steps(*script))
            state.steps.push_back(std::move(step));
        state.watchdog_on = !state.steps.empty();
    }
    if (auto out = sys::get_environment("RECOMP_OUT"))
        state.out_folder = *out;
    state.last_message_check_ns = sys::monotonic_ns();
    return state;
}

void stall_watchdog(CpuContext&) {}

void run_script(CpuContext& context) {
    HostState& host = *context.host;
    host.script.last_message_check_ns = host.clock.now_ns();
    if (!host.script.steps.empty())
        sys::fatal_error("the runtime doesn't have script steps yet");
}

} // namespace recomp
