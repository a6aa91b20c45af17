/*
 * Runs a guest dialog as a nested modal loop and turns input into changes of its controls. A pass
 * of the loop builds a view with one action per row, fires due timers, then feeds in either the
 * player's events or the script's queued actions. Those reach the click, slider and list
 * functions, which update the model first and call the guest's procedure afterwards, so the guest
 * reads the new state. Guest code can change host.open_dialogs from inside such a call, so
 * pointers into it are looked up again instead of being kept.
 */
#include "host/dialog_box/dialog_loop.h"

#include "host/dialog_box/dialog_template.h"
#include "host/mod/call_guest.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/user32/window.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <optional>
#include <utility>

namespace recomp {

namespace {

constexpr uint32_t bs_type_mask = 0x0F;
constexpr uint32_t bs_defpushbutton = 1;
constexpr uint32_t lbs_notify = 1;
constexpr uint32_t lbn_selchg = 1;
constexpr uint32_t tbs_vert = 2;
constexpr uint32_t sb_lineup = 0;
constexpr uint32_t sb_linedown = 1;
constexpr uint32_t sb_endscroll = 8;
constexpr int64_t slider_steps = 20;
constexpr std::chrono::milliseconds scripted_pass{5};

// The dialog procedure gets the message only while its dialog is open and not ended.
void call_dialog_procedure(CpuContext& context, uint32_t dialog, uint32_t message, uint32_t wparam,
                           uint32_t lparam) {
    const OpenDialog* open = find_open_dialog(*context.host, dialog);
    // EndDialog only marks the dialog, which stays in the list until its loop removes it, so being
    // found isn't enough: `ended` has to be tested as well.
    if (!open || open->ended)
        return;
    call_guest(context, open->procedure, {dialog, message, wparam, lparam});
}

// The pointer is good until the next call into the guest. Callers copy the handle or id they need
// before such a call, or come back here for a new pointer.
DialogControl* control_at(HostState& host, uint32_t dialog, std::size_t index) {
    OpenDialog* open = find_open_dialog(host, dialog);
    if (!open || index >= open->controls.size())
        return nullptr;
    return &open->controls[index];
}

bool is_push_button(const DialogControl& control) {
    return control.kind.type == ControlType::Button && control.kind.button.type == ButtonType::Push;
}

// Setting bit 0x20 folds ASCII case, so 'O' (0x4F) becomes 'o' (0x6F). "&Ok" and "OK" both match,
// while "OK!" fails on its length.
bool is_ok(std::string_view text) {
    std::string stripped = strip_mnemonics(text);
    return stripped.size() == 2 && (stripped[0] | 0x20) == 'o' && (stripped[1] | 0x20) == 'k';
}

// Due timers of the dialog are all taken and re-armed first: a call may set or kill timers,
// which moves the list.
void fire_dialog_timers(CpuContext& context, uint32_t dialog) {
    HostState& host = *context.host;
    uint64_t now = host.clock.now_ns();
    std::vector<WindowTimer> due;
    for (WindowTimer& timer : host.window_timers) {
        if (timer.hwnd != dialog || timer.due_ns > now)
            continue;
        // Re-arming counts from now and not from the missed due time, so a late timer fires once
        // without catching up. With a period of 50 ms, a timer due at 100 ms but seen at 180 ms is
        // next due at 230 ms.
        timer.due_ns = now + timer.period_ns;
        due.push_back(timer);
    }
    for (const WindowTimer& timer : due) {
        // A timer with its own procedure is called with the time in milliseconds as the last
        // argument. Without one, the dialog procedure gets the timer message with a zero lparam.
        if (timer.procedure != 0)
            call_guest(context, timer.procedure,
                       {dialog, wm_timer, timer.id, milliseconds_since_start(host)});
        else
            call_dialog_procedure(context, dialog, wm_timer, timer.id, 0);
    }
}

// The in-window dialog draws its own pointer over the picture.
void leave_relative_mouse(VideoState& video) {
    video.sdl.SDL_SetWindowRelativeMouseMode(video.window, false);
    video.sdl.SDL_ShowCursor();
    video.relative_mouse = false;
}

void step_slider(CpuContext& context, uint32_t dialog, std::size_t index, int32_t value) {
    const DialogControl* slider = control_at(*context.host, dialog, index);
    if (!slider || slider->kind.type != ControlType::Slider)
        return;
    // One step is a twentieth of the range: 0 to 100 moves by 5, and a `value` of -2 moves back by
    // 10. The subtraction is done in 64 bits because the two ends can lie further apart than an
    // int32_t holds.
    int64_t step = (int64_t(slider->slider_max) - slider->slider_min) / slider_steps;
    // Short ranges would divide to 0 and leave the slider stuck, and a reversed range would give a
    // negative step, so both move by 1.
    if (step < 2)
        step = 1;
    set_slider_position(context, dialog, index, slider->slider_pos + step * value);
}

} // namespace

// Acts as a mouse click would: a disabled or hidden control ignores it, and kinds that are neither
// a button nor Other send nothing.
void click_control(CpuContext& context, uint32_t dialog, std::size_t index) {
    OpenDialog* open = find_open_dialog(*context.host, dialog);
    if (!open || index >= open->controls.size())
        return;
    DialogControl& control = open->controls[index];
    if (control.disabled || control.hidden)
        return;
    switch (control.kind.type) {
    case ControlType::Button:
        // Buttons marked `own` change their check mark here, before the procedure is told. For the
        // others the mark stays as it is until the guest sets it, for example with BM_SETCHECK.
        if (control.kind.button.own && control.kind.button.type == ButtonType::Check)
            control.checked = !control.checked;
        if (control.kind.button.own && control.kind.button.type == ButtonType::Radio)
            check_radio_in_group(open->controls, index);
        break;
    case ControlType::Other:
        break;
    default:
        return;
    }
    // The high word of wparam holds the notification code, and a click is code 0, so the id must
    // be cut to 16 bits to keep that word clear.
    uint32_t id = open->controls[index].id & 0xFFFF;
    uint32_t handle = open->controls[index].handle;
    call_dialog_procedure(context, dialog, wm_command, id, handle);
}

// Walks from the checked radio in strides of `delta`, passing over disabled ones, and clicks the
// first that qualifies. The click changes the check marks and tells the procedure, so nothing is
// set directly here.
void step_choice(CpuContext& context, uint32_t dialog, std::span<const std::size_t> radios,
                 int32_t delta, ChoiceEnds ends) {
    HostState& host = *context.host;
    auto count = static_cast<int64_t>(radios.size());
    if (count == 0 || !find_open_dialog(host, dialog))
        return;
    auto radio = [&](int64_t at) { return control_at(host, dialog, radios[std::size_t(at)]); };
    // With no radio checked, the start lies just outside the list, so that a step of 1 lands on
    // the first radio and a step of -1 on the last.
    int64_t current = delta < 1 ? count : -1;
    for (int64_t i = 0; i < count; ++i) {
        if (const DialogControl* control = radio(i); control && control->checked) {
            current = i;
            break;
        }
    }
    // The count of tries bounds the walk, which would otherwise circle forever under Wrap when
    // every radio is disabled.
    for (int64_t tries = 0; tries < count; ++tries) {
        int64_t next = current + delta;
        if (ends == ChoiceEnds::Wrap)
            next = (next % count + count) % count;
        else if (next < 0 || next >= count)
            return;
        if (const DialogControl* control = radio(next); control && !control->disabled) {
            click_control(context, dialog, radios[std::size_t(next)]);
            return;
        }
        current = next;
    }
}

void set_slider_position(CpuContext& context, uint32_t dialog, std::size_t index, int64_t value) {
    DialogControl* slider = control_at(*context.host, dialog, index);
    if (!slider || slider->kind.type != ControlType::Slider || slider->disabled)
        return;
    int64_t low = slider->slider_min;
    // std::clamp needs its low bound to be no greater than the high one, so a reversed range
    // shrinks to the single value `low`.
    int64_t high = std::max<int64_t>(low, slider->slider_max);
    auto position = static_cast<int32_t>(std::clamp(value, low, high));
    int32_t old = slider->slider_pos;
    // Nothing is sent when the clamped value equals the old one, so pushing against the end of the
    // range stays silent.
    if (position == old)
        return;
    // The position is stored before the procedure runs, because a guest that asks for it with
    // TBM_GETPOS while handling the message must get the new value. From 3 in a range of 0 to 10,
    // a value of 50 stores 10 and sends a line-down, then an end-scroll.
    slider->slider_pos = position;
    uint32_t message = (slider->style & tbs_vert) ? wm_vscroll : wm_hscroll;
    // Copied because `slider` can't be relied on once the procedure has run.
    uint32_t handle = slider->handle;
    call_dialog_procedure(context, dialog, message, position > old ? sb_linedown : sb_lineup,
                          handle);
    send_scroll_end(context, dialog, message, handle);
}

// Completes a scroll that was already reported. `message` must be the same horizontal or vertical
// message as before, and nothing is sent if the first message made the guest end its dialog.
void send_scroll_end(CpuContext& context, uint32_t dialog, uint32_t message, uint32_t control) {
    call_dialog_procedure(context, dialog, message, sb_endscroll, control);
}

// A disabled list or a line past its end leaves the selection alone. Choosing the line that is
// already selected notifies the guest again.
void select_list_line(CpuContext& context, uint32_t dialog, std::size_t index, uint64_t line) {
    DialogControl* list = control_at(*context.host, dialog, index);
    if (!list || list->kind.type != ControlType::List || list->disabled ||
        line >= list->items.size())
        return;
    list->selection = line;
    // A list without the notify style still changes its selection, and the guest finds out when it
    // asks.
    if (!(list->style & lbs_notify))
        return;
    // The id goes in the low word and the notification in the high one: id 0x3E9 gives 0x103E9.
    uint32_t wparam = (list->id & 0xFFFF) | (lbn_selchg << 16);
    call_dialog_procedure(context, dialog, wm_command, wparam, list->handle);
}

// A procedure may ignore IDCANCEL, so a button is pressed as the second resort. A sole plain
// button wins, as Cancel does beside a default OK. Next comes a sole default button when there is
// no plain one, then a button reading OK. With several plain buttons and no OK, nothing is pressed
// and the dialog stays open.
void press_for_cancel(CpuContext& context, uint32_t dialog) {
    call_dialog_procedure(context, dialog, wm_command, idcancel, 0);
    const OpenDialog* open = find_open_dialog(*context.host, dialog);
    if (!open || open->ended)
        return;
    std::vector<std::size_t> plain;
    std::vector<std::size_t> defaults;
    std::optional<std::size_t> ok;
    for (std::size_t i = 0; i < open->controls.size(); ++i) {
        const DialogControl& control = open->controls[i];
        if (!is_push_button(control))
            continue;
        // The first OK is noted before the hidden and disabled test, but click_control still
        // refuses to press it in either state.
        if (!ok && is_ok(control.text))
            ok = i;
        if (control.hidden || control.disabled)
            continue;
        bool is_default = (control.style & bs_type_mask) == bs_defpushbutton;
        (is_default ? defaults : plain).push_back(i);
    }
    if (plain.size() == 1)
        click_control(context, dialog, plain.front());
    else if (plain.empty() && defaults.size() == 1)
        click_control(context, dialog, defaults.front());
    else if (ok)
        click_control(context, dialog, *ok);
}

void apply_dialog_event(CpuContext& context, uint32_t dialog, std::span<const RowAction> actions,
                        const DialogUiEvent& event) {
    // Cancel belongs to the whole dialog, so it is handled before the row is checked.
    if (event.kind == DialogUiEventKind::Cancel) {
        press_for_cancel(context, dialog);
        return;
    }
    // `actions` must come from the same build_dialog_view call as the view the player saw, since a
    // row is an index into it.
    if (event.row >= actions.size())
        return;
    const RowAction& action = actions[event.row];
    switch (action.kind) {
    case RowAction::Kind::ControlAction:
        if (event.kind == DialogUiEventKind::Activate)
            click_control(context, dialog, action.control);
        else if (event.kind == DialogUiEventKind::Step)
            step_slider(context, dialog, action.control, event.value);
        else if (event.kind == DialogUiEventKind::SetValue)
            set_slider_position(context, dialog, action.control, event.value);
        break;
    case RowAction::Kind::ChoiceAction:
        // Activating a choice goes round from the last radio to the first, so one key can reach
        // them all, while a step stops at the ends.
        if (event.kind == DialogUiEventKind::Activate)
            step_choice(context, dialog, action.radios, 1, ChoiceEnds::Wrap);
        else if (event.kind == DialogUiEventKind::Step)
            step_choice(context, dialog, action.radios, event.value, ChoiceEnds::Stop);
        else if (event.kind == DialogUiEventKind::Choose && event.option < action.radios.size())
            click_control(context, dialog, action.radios[event.option]);
        break;
    case RowAction::Kind::ItemAction:
        if (event.kind == DialogUiEventKind::Activate)
            select_list_line(context, dialog, action.control, action.line);
        break;
    case RowAction::Kind::NoAction:
        break;
    }
}

void apply_dialog_actions(CpuContext& context, uint32_t dialog,
                          std::span<const DialogAction> actions) {
    // The dialog and control are searched for anew for each action, as the one before may have run
    // guest code. An unknown id is reported and skipped, whereas a missing dialog drops the rest.
    for (const DialogAction& action : actions) {
        const OpenDialog* open = find_open_dialog(*context.host, dialog);
        if (!open)
            return;
        auto found =
            std::find_if(open->controls.begin(), open->controls.end(),
                         [&](const DialogControl& c) { return c.id == action.control_id; });
        if (found == open->controls.end()) {
            print_line(fmt::format("the dialog has no control {:#x}", action.control_id));
            continue;
        }
        auto index = static_cast<std::size_t>(found - open->controls.begin());
        switch (action.kind) {
        case DialogAction::press:
            click_control(context, dialog, index);
            break;
        case DialogAction::slide:
            // The low 32 bits are read as signed, so 0xFFFFFFFF asks for position -1, which is
            // then clamped to the slider's range.
            set_slider_position(context, dialog, index,
                                static_cast<int32_t>(static_cast<uint32_t>(action.value)));
            break;
        case DialogAction::line:
            select_list_line(context, dialog, index, action.value);
            break;
        default:
            break;
        }
    }
}

int32_t run_dialog_box(CpuContext& context, uint32_t template_id, uint32_t procedure,
                       uint32_t init_parameter) {
    HostState& host = *context.host;
    host.menu_command_chosen = false;
    auto dialog_template = parse_dialog_template(context, template_id);
    if (!dialog_template) {
        print_line(fmt::format("dialog {:#x} isn't in the program's resources", template_id));
        return -1;
    }
    uint32_t handle = take_handle(host);
    OpenDialog opened;
    opened.title = std::move(dialog_template->title);
    opened.controls = build_dialog_controls(host, dialog_template->items);
    opened.handle = handle;
    opened.procedure = procedure;
    // Taken before `opened` is moved into the list, which would leave its controls empty. It is 0
    // for a dialog without controls.
    uint32_t first_control = opened.controls.empty() ? 0 : opened.controls.front().handle;
    // The dialog has to be in the list before the init message goes out, because the guest fills
    // in its controls by handle while handling that message. It may also end the dialog there,
    // which the first pass of the loop notices before showing anything.
    host.open_dialogs.push_back(std::move(opened));
    call_guest(context, procedure, {handle, wm_initdialog, first_control, init_parameter});

    // A running script takes precedence over the player even when there is a window.
    bool interactive = host.video && !host.script.watchdog_on;
    if (interactive)
        leave_relative_mouse(*host.video);

    DialogUiState ui;
    std::optional<DialogView> printed;
    // This is the answer for the ways out of the loop other than EndDialog.
    int32_t result = idcancel;
    for (;;) {
        const OpenDialog* open = find_open_dialog(host, handle);
        if (!open)
            break;
        if (open->ended) {
            result = open->result;
            break;
        }
        // `open` isn't used past this line, since the timers and input below can run guest code
        // that changes the list.
        auto [view, actions] = build_dialog_view(*open);
        fire_dialog_timers(context, handle);
        host.pump_neighbours.mix_audio_tick(context);

        if (interactive) {
            auto events = host.pump_neighbours.run_dialog_ui(context, view, ui);
            for (const DialogUiEvent& event : events)
                apply_dialog_event(context, handle, actions, event);
            continue;
        }
        if (!host.script.watchdog_on) {
            print_line(fmt::format(
                "dialog {:#x} can't be shown without a window, and answers Cancel", template_id));
            break;
        }
        // The view is printed and its picture saved only when the title or rows differ from the
        // last print, so waiting passes don't repeat the output.
        if (!printed || printed->title != view.title ||
            !dialog_widgets_equal(printed->rows, view.rows)) {
            print_dialog_view(view);
            host.pump_neighbours.save_dialog_picture(context, view,
                                                     fmt::format("dialog-{:x}", template_id));
            printed = std::move(view);
        }
        host.pump_neighbours.run_script(context);
        std::vector<DialogAction> queued;
        if (OpenDialog* still = find_open_dialog(host, handle))
            queued = std::exchange(still->actions, {});
        // The queue was emptied before this call, so actions queued while these run are kept for
        // the next pass and don't disturb the loop over them.
        apply_dialog_actions(context, handle, queued);
        // With nothing left to apply and no steps to come, no input could close the dialog, so the
        // loop would never finish.
        if (queued.empty() && host.script.steps.empty()) {
            print_line(fmt::format("the script ended with dialog {:#x} open, which answers Cancel",
                                   template_id));
            break;
        }
        accounted_sleep(host, scripted_pass);
    }

    if (interactive && host.video)
        host.pump_neighbours.end_dialog_ui(context, ui);
    // Removal goes by handle and not by position. The dialog's timers leave with it, so none stays
    // behind for a handle that no longer exists.
    std::erase_if(host.open_dialogs, [&](const OpenDialog& d) { return d.handle == handle; });
    std::erase_if(host.window_timers, [&](const WindowTimer& t) { return t.hwnd == handle; });
    print_line(fmt::format("dialog {:#x} closed with {}", template_id, uint32_t(result)));
    return result;
}

} // namespace recomp
