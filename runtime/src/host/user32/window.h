#pragma once

// The one guest window, its message ring, the message pump and the window timers.

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

struct HostState;

inline constexpr uint32_t wm_create = 1;
inline constexpr uint32_t wm_destroy = 2;
inline constexpr uint32_t wm_activate = 6;
inline constexpr uint32_t wm_setfocus = 7;
inline constexpr uint32_t wm_paint = 15;
inline constexpr uint32_t wm_quit = 18;
inline constexpr uint32_t wm_showwindow = 24;
inline constexpr uint32_t wm_activateapp = 28;
inline constexpr uint32_t wm_ncdestroy = 130;
inline constexpr uint32_t wm_keydown = 256;
inline constexpr uint32_t wm_keyup = 257;
inline constexpr uint32_t wm_char = 258;
inline constexpr uint32_t wm_syskeydown = 260;
inline constexpr uint32_t wm_command = 273;
inline constexpr uint32_t wm_timer = 275;
inline constexpr uint32_t wm_mousemove = 512;
inline constexpr uint32_t wm_lbuttondown = 513;
inline constexpr uint32_t wm_lbuttonup = 514;
inline constexpr uint32_t wm_rbuttondown = 516;
inline constexpr uint32_t wm_rbuttonup = 517;

// Where CreateWindowExA hands the window procedure its zeroed CREATESTRUCT.
inline constexpr uint32_t create_struct_address = 0x7FFC0000;
inline constexpr uint32_t create_struct_size = 64;
inline constexpr uint32_t msg_size = 28;

// Appends one message at the back of the ring.
void queue_message(HostState& host, uint32_t message, uint32_t wparam, uint32_t lparam);

// The pump: runs the neighbours of the heartbeat, turns due timers into WM_TIMER and opens the
// in-window menu when asked, then hands the front of the ring to the guest MSG at msg_address
// (taking it out when `remove`). False, with the MSG untouched, when the ring is empty.
bool fetch_message(CpuContext& context, uint32_t msg_address, bool remove);

// Calls the registered window procedure with (main_window, message, wparam, lparam) and answers
// its EAX; 0 without calling anything when no procedure is registered. EBX, EDI, EBP and ESI are
// put back; ESP is as the procedure leaves it.
uint32_t call_window_procedure(CpuContext& context, uint32_t message, uint32_t wparam,
                               uint32_t lparam);

// SetTimer's work: replaces any timer of the same (hwnd, id) and answers the timer's id. A timer
// without a window gets a fresh handle as its id; periods under 10 ms are 10 ms.
uint32_t add_window_timer(HostState& host, uint32_t hwnd, uint32_t id, uint32_t elapse_ms,
                          uint32_t procedure);

// Removes every timer of (hwnd, id); true when there was one.
bool remove_window_timers(HostState& host, uint32_t hwnd, uint32_t id);

// Milliseconds since the HostState's start instant, modulo 2^32: the MSG time and the argument
// of timer procedures.
uint32_t milliseconds_since_start(const HostState& host);

namespace user32 {

// The window and message functions of "user32.dll".
uint32_t get_message_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t peek_message_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t dispatch_message_a(CpuContext&, uint32_t);
uint32_t translate_message(CpuContext&, uint32_t);
uint32_t wait_message(CpuContext&);
uint32_t post_quit_message(CpuContext&, uint32_t);
uint32_t update_window(CpuContext&, uint32_t);
uint32_t set_timer(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t kill_timer(CpuContext&, uint32_t, uint32_t);
uint32_t register_class_a(CpuContext&, uint32_t);
uint32_t create_window_ex_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t show_window(CpuContext&, uint32_t, uint32_t);
uint32_t destroy_window(CpuContext&, uint32_t);
uint32_t send_message_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);

} // namespace user32

} // namespace recomp
