#pragma once

#include "cpu/context.h"
#include "host/timers/timers_state.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace recomp {

// Microseconds since the ticker's epoch after which the ticker sets timer_pending; all ones is
// none. Written by the game thread, read by the ticker, relaxed.
extern std::atomic<uint64_t> timer_deadline;
inline constexpr uint64_t no_timer_deadline = UINT64_MAX;

// timeSetEvent's work, before its handler pops: reads (delay, resolution, callback, user value,
// flags) from ESP + 4 on and answers the new timer's id.
uint32_t add_multimedia_timer(CpuContext& context);

// timeKillEvent's work: removes the timer whose id is at ESP + 4. Always answers 0.
uint32_t remove_multimedia_timer(CpuContext& context);

// Computes timer_deadline from the timer list (at most 1 ms ahead in PC mode) and starts the one
// ticker thread of the process the first time.
void arm_timer_deadline(TimerState& timers);

// The stack words from ESP upward that lie in the code of the image at `base`, as "{:x}" texts.
std::vector<std::string> format_code_addresses(CpuContext& context, uint32_t base, uint32_t count);

// The ticker's epoch on the timer clock; taken by the first arm_timer_deadline of the process.
uint64_t ticker_epoch_ns();

} // namespace recomp
