/*
 * Turns host events into the guest's message traffic for its one window. Callers queue messages
 * and due timers add their own; the pump copies the front of the ring into a guest MSG, and
 * dispatch passes that to a timer's procedure or to the registered window procedure. All of it
 * shares HostState: the ring, the timers, the main window and the procedure. The class has to be
 * registered before the window is created, as WM_CREATE otherwise reaches no procedure and is
 * dropped.
 */
#include "host/user32/window.h"

#include "cpu/memory.h"
#include "host/dialog_box/dialog_messages.h"
#include "host/dialog_box/dialog_template.h"
#include "host/mod/call_guest.h"
#include "host/mod/host_state.h"

#include <algorithm>
#include <chrono>

namespace recomp {

namespace {

constexpr uint64_t nanoseconds_per_ms = 1'000'000;
constexpr uint32_t shortest_timer_ms = 10;
// Both the pause between two empty passes of GetMessageA and the whole length of a WaitMessage.
constexpr std::chrono::milliseconds message_wait{1};

// The releases after which the in-window menu offers itself again: Return, Escape and Space.
bool rearms_menu(const GuestMessage& message) {
    if (message.message == wm_lbuttonup)
        return true;
    return message.message == wm_keyup &&
           (message.wparam == 13 || message.wparam == 27 || message.wparam == 32);
}

// Every timer of the main window (or of none) that is due fires once, whatever number of periods
// passed: it is next due a period from now.
void fire_due_timers(HostState& host, uint64_t now) {
    for (WindowTimer& timer : host.window_timers) {
        if (timer.hwnd != 0 && timer.hwnd != host.main_window)
            continue;
        if (timer.due_ns > now)
            continue;
        // Counted from now, not from the old due instant: a 10 ms timer found 35 ms late fires
        // once and is next due in 10 ms.
        timer.due_ns = now + timer.period_ns;
        // The procedure travels as lparam, which is how dispatch_message_a tells a timer with its
        // own procedure from one meant for the window.
        queue_message(host, wm_timer, timer.id, timer.procedure);
    }
}

// Time and cursor position are those of the hand-over, since the ring keeps neither from the
// moment of queueing.
void write_msg(CpuContext& context, uint32_t address, const GuestMessage& message) {
    const HostState& host = *context.host;
    fill_guest(context, address, 0, msg_size);
    write_u32(context, address, host.main_window);
    write_u32(context, address + 4, message.message);
    write_u32(context, address + 8, message.wparam);
    write_u32(context, address + 12, message.lparam);
    write_u32(context, address + 16, milliseconds_since_start(host));
    write_u32(context, address + 20, static_cast<uint32_t>(host.cursor_pos.x));
    write_u32(context, address + 24, static_cast<uint32_t>(host.cursor_pos.y));
}

// The pump; keeps the message it handed over in `taken`. The neighbours may run guest code,
// which may fetch in turn: nothing here is held across their calls.
bool pump(CpuContext& context, uint32_t msg_address, bool remove, GuestMessage& taken) {
    HostState& host = *context.host;
    // A copy, so one pass keeps to one set of callbacks even if a call replaces the host's table.
    const PumpNeighbours neighbours = host.pump_neighbours;
    neighbours.run_script(context);
    neighbours.present_frame(context);
    neighbours.gamepad_cursor(context);
    neighbours.mix_audio_tick(context);

    // Comes after the neighbours, so the time they took counts, and before the ring is looked at,
    // so a due timer can be fetched in this same pass.
    fire_due_timers(host, host.clock.now_ns());

    // Worked out once: a change the menu calls below make to these values counts from the next
    // pass on.
    bool automatic =
        host.main_menu != 0 && host.ddraw.dib_frame.has_value() && !host.menu_command_chosen;
    if (automatic && host.menu_open_pending) {
        // Cleared before the call, because a nested pump would otherwise find it still set and
        // open the menu again.
        host.menu_open_pending = false;
        neighbours.open_menu_bar(context);
    }
    bool requested = host.menu_requested;
    // The request is used up even without a main menu, so it can't open one that is set later.
    host.menu_requested = false;
    if (requested && host.main_menu != 0)
        neighbours.open_menu_bar(context);

    if (host.message_queue.empty())
        return false;
    GuestMessage message = host.message_queue.front();
    // A release that is only peeked at doesn't rearm the menu; it counts once, when it is taken.
    if (remove) {
        host.message_queue.pop_front();
        if (automatic && rearms_menu(message))
            host.menu_open_pending = true;
    }
    write_msg(context, msg_address, message);
    taken = message;
    return true;
}

} // namespace

void queue_message(HostState& host, uint32_t message, uint32_t wparam, uint32_t lparam) {
    host.message_queue.push_back(GuestMessage{message, wparam, lparam});
}

// Drops the pump's copy of the message; get_message_a calls the pump itself because it has to
// recognise WM_QUIT.
bool fetch_message(CpuContext& context, uint32_t msg_address, bool remove) {
    GuestMessage taken;
    return pump(context, msg_address, remove, taken);
}

uint32_t call_window_procedure(CpuContext& context, uint32_t message, uint32_t wparam,
                               uint32_t lparam) {
    const HostState& host = *context.host;
    if (host.window_procedure == 0)
        return 0;
    return call_guest(context, host.window_procedure, {host.main_window, message, wparam, lparam});
}

uint32_t add_window_timer(HostState& host, uint32_t hwnd, uint32_t id, uint32_t elapse_ms,
                          uint32_t procedure) {
    if (hwnd == 0)
        id = take_handle(host);
    // Must follow the choice of id above, so that the pair removed is the pair about to be added.
    remove_window_timers(host, hwnd, id);
    // Widened to 64 bits before multiplying, as a 32-bit product would overflow from 4,295 ms on.
    // An elapse of 3 becomes 10 ms, or 10,000,000 ns.
    uint64_t period = uint64_t(std::max(elapse_ms, shortest_timer_ms)) * nanoseconds_per_ms;
    host.window_timers.push_back(WindowTimer{
        .period_ns = period,
        .due_ns = host.clock.now_ns() + period,
        .hwnd = hwnd,
        .id = id,
        .procedure = procedure,
    });
    // SetTimer's 0 means failure, so id 0 is answered with 1. The timer itself keeps id 0, which
    // is what its WM_TIMER carries and what removes it.
    return id == 0 ? 1 : id;
}

bool remove_window_timers(HostState& host, uint32_t hwnd, uint32_t id) {
    auto removed = std::erase_if(host.window_timers, [&](const WindowTimer& timer) {
        return timer.hwnd == hwnd && timer.id == id;
    });
    return removed != 0;
}

uint32_t milliseconds_since_start(const HostState& host) {
    uint64_t now = host.clock.now_ns();
    // A clock reading before the start instant gives 0 instead of a huge wrapped difference.
    uint64_t elapsed = now > host.start_instant_ns ? now - host.start_instant_ns : 0;
    return static_cast<uint32_t>(elapsed / nanoseconds_per_ms);
}

namespace user32 {

uint32_t get_message_a(CpuContext& context, uint32_t msg, uint32_t, uint32_t, uint32_t) {
    GuestMessage taken;
    // Each turn runs the whole pump, so scripts, frames and sound go on while the guest waits.
    while (!pump(context, msg, true, taken))
        accounted_sleep(*context.host, message_wait);
    // WM_QUIT is still written to the MSG and taken from the ring; only the 0 ends the guest's
    // loop.
    return taken.message == wm_quit ? 0 : 1;
}

uint32_t peek_message_a(CpuContext& context, uint32_t msg, uint32_t, uint32_t, uint32_t,
                        uint32_t remove_flags) {
    constexpr uint32_t pm_remove = 1;
    // Without the remove bit the message stays in front and the next fetch sees it again, yet the
    // neighbours run either way.
    return fetch_message(context, msg, (remove_flags & pm_remove) != 0) ? 1 : 0;
}

uint32_t dispatch_message_a(CpuContext& context, uint32_t msg) {
    uint32_t message = read_u32(context, msg + 4);
    uint32_t wparam = read_u32(context, msg + 8);
    uint32_t lparam = read_u32(context, msg + 12);
    // Such a timer bypasses the window procedure: its own gets the window, WM_TIMER, the timer id
    // and the current milliseconds.
    if (message == wm_timer && lparam != 0) {
        const HostState& host = *context.host;
        return call_guest(context, lparam,
                          {host.main_window, wm_timer, wparam, milliseconds_since_start(host)});
    }
    return call_window_procedure(context, message, wparam, lparam);
}

// Characters come from the keys as they arrive, so there is nothing to translate.
uint32_t translate_message(CpuContext&, uint32_t) {
    return 0;
}

uint32_t wait_message(CpuContext& context) {
    // Returns after one short wait whether or not a message came; the pump doesn't run here, so
    // the guest has to fetch next.
    accounted_sleep(*context.host, message_wait);
    return 1;
}

uint32_t post_quit_message(CpuContext& context, uint32_t exit_code) {
    // Goes to the back of the ring, so messages queued earlier are still delivered first.
    queue_message(*context.host, wm_quit, exit_code, 0);
    return 0;
}

uint32_t update_window(CpuContext& context, uint32_t) {
    // Queued, not sent, and not merged: two calls give two WM_PAINT messages.
    queue_message(*context.host, wm_paint, 0, 0);
    return 1;
}

uint32_t set_timer(CpuContext& context, uint32_t hwnd, uint32_t id, uint32_t elapse,
                   uint32_t procedure) {
    return add_window_timer(*context.host, hwnd, id, elapse, procedure);
}

uint32_t kill_timer(CpuContext& context, uint32_t hwnd, uint32_t id) {
    return remove_window_timers(*context.host, hwnd, id) ? 1 : 0;
}

// Every class registered replaces the procedure: the game has one window.
uint32_t register_class_a(CpuContext& context, uint32_t window_class) {
    // The procedure is the second 32-bit field of the guest's WNDCLASSA, after the style.
    context.host->window_procedure = read_u32(context, window_class + 4);
    return 1;
}

uint32_t create_window_ex_a(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t, uint32_t, uint32_t menu, uint32_t,
                            uint32_t) {
    HostState& host = *context.host;
    uint32_t handle = take_handle(host);
    // Later windows get a handle of their own and nothing else; they send no WM_CREATE.
    if (host.main_window != 0)
        return handle;
    // Set before WM_CREATE goes out, since call_window_procedure passes main_window as the window.
    // The procedure's answer to WM_CREATE isn't looked at.
    host.main_window = handle;
    host.main_menu = menu;
    host.video = host.pump_neighbours.open_video(host.title, host.window_icon);
    fill_guest(context, create_struct_address, 0, create_struct_size);
    call_window_procedure(context, wm_create, 0, create_struct_address);
    return handle;
}

uint32_t show_window(CpuContext& context, uint32_t window, uint32_t show) {
    HostState& host = *context.host;
    if (show_control(host, window, show != 0))
        return 0;
    if (window != host.main_window || host.window_shown)
        return 0;
    // Set before the calls, so a ShowWindow made from inside the procedure doesn't send the four
    // messages again.
    host.window_shown = true;
    call_window_procedure(context, wm_showwindow, 1, 0);
    call_window_procedure(context, wm_activateapp, 1, 0);
    call_window_procedure(context, wm_activate, 1, 0);
    call_window_procedure(context, wm_setfocus, 0, 0);
    return 0;
}

// The window stays: closing the game's window ends the process instead.
uint32_t destroy_window(CpuContext& context, uint32_t window) {
    if (window != context.host->main_window)
        return 0;
    call_window_procedure(context, wm_destroy, 0, 0);
    call_window_procedure(context, wm_ncdestroy, 0, 0);
    return 1;
}

uint32_t send_message_a(CpuContext& context, uint32_t window, uint32_t message, uint32_t wparam,
                        uint32_t lparam) {
    // A dialog's own handle reaches the control messages too, which answer it with 0.
    if (is_dialog_window(*context.host, window))
        return dialog_control_message(context, window, message, wparam, lparam);
    if (window != context.host->main_window)
        return 0;
    // Runs the procedure at once, ahead of whatever waits in the ring, and gives its answer to the
    // caller.
    return call_window_procedure(context, message, wparam, lparam);
}

} // namespace user32

} // namespace recomp
