#pragma once

#include "runtime/host/user32/resource_fixture.h"

#include "host/dialog_box/dialog_loop.h"
#include "host/dialog_box/dialog_template.h"

#include <deque>
#include <functional>

namespace recomp::testing {

inline constexpr uint32_t dialog_procedure_address = 0x00403000;

// Runs inside the dialog procedure, before it returns, when set.
inline std::function<void(CpuContext&, uint32_t dialog, uint32_t message, uint32_t wparam,
                          uint32_t lparam)>
    dialog_hook;

// A guest dialog procedure, stdcall (hwnd, message, wparam, lparam): records its call.
inline void dialog_procedure(CpuContext& context) {
    uint32_t hwnd = read_u32(context, context.esp + 4);
    uint32_t message = read_u32(context, context.esp + 8);
    uint32_t wparam = read_u32(context, context.esp + 12);
    uint32_t lparam = read_u32(context, context.esp + 16);
    events.push_back(fmt::format("dialog {:#x} {} {:#x} {:#x}", hwnd, message, wparam, lparam));
    if (dialog_hook)
        dialog_hook(context, hwnd, message, wparam, lparam);
    context.eax = 1;
    context.return_target = pop32(context);
    context.esp += 16;
}

// One pass of the in-window dialog or of the script, played by the test.
inline std::deque<std::function<std::vector<DialogUiEvent>(const DialogView&)>> ui_passes;
inline std::deque<std::function<void(HostState&)>> script_passes;

// A test that runs out of passes ends every dialog, so that no loop runs on.
inline void end_every_dialog(HostState& host) {
    ADD_FAILURE() << "the dialog loop asked for more passes than the test has";
    for (OpenDialog& open : host.open_dialogs) {
        open.ended = true;
        open.result = 99;
    }
}

inline std::vector<DialogUiEvent> played_dialog_ui(CpuContext& context, const DialogView& view,
                                                   DialogUiState&) {
    events.push_back("run_dialog_ui");
    if (ui_passes.empty()) {
        end_every_dialog(*context.host);
        return {};
    }
    auto pass = std::move(ui_passes.front());
    ui_passes.pop_front();
    return pass(view);
}

// The script's steps run dry once its passes are played.
inline void played_script(CpuContext& context) {
    events.push_back("run_script");
    HostState& host = *context.host;
    if (script_passes.empty()) {
        host.script.steps.clear();
        return;
    }
    auto pass = std::move(script_passes.front());
    script_passes.pop_front();
    pass(host);
}

// The row of the view with that label; the view's size when there is none.
inline uint64_t row_of(const DialogView& view, std::string_view label) {
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        if (view.rows[i].label == label)
            return i;
    }
    ADD_FAILURE() << "no row " << label;
    return view.rows.size();
}

class DialogLoopTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        dialog_hook = nullptr;
        ui_passes.clear();
        script_passes.clear();
        context->functions.insert(dialog_procedure_address, dialog_procedure);
        host->pump_neighbours.run_script = played_script;
        host->pump_neighbours.run_dialog_ui = played_dialog_ui;
        host->pump_neighbours.save_dialog_picture = [](CpuContext&, const DialogView& view,
                                                       std::string_view name) {
            events.push_back(fmt::format("picture {} {}", name, view.title));
        };
        host->pump_neighbours.end_dialog_ui = [](CpuContext&, DialogUiState&) {
            events.push_back("end_dialog_ui");
        };
    }

    void TearDown() override {
        dialog_hook = nullptr;
        ResourceTest::TearDown();
    }

    // A script that still has steps, so that its dialogs wait for it.
    void start_script() {
        host->script.watchdog_on = true;
        host->script.steps = {"wait"};
    }

    int32_t run(uint32_t template_id, uint32_t init = 0x1234) {
        return run_dialog_box(ctx(), template_id, dialog_procedure_address, init);
    }

    // Only what the dialog procedure, the timers and the neighbours of the loop did.
    static std::vector<std::string> loop_events() {
        std::vector<std::string> out;
        for (const auto& event : events) {
            if (event != "mix_audio_tick")
                out.push_back(event);
        }
        return out;
    }
};

} // namespace recomp::testing
