#pragma once

// What every translated function may rely on, and what it must do.
//
// A translated function takes the CpuContext and stands for the guest code at one guest address.
// All guest state lives in the context at every call, return, service call and poll. A guest CALL
// pushes its continuation address, runs the callee and then compares `return_target` with that
// continuation: on a match execution goes on there, otherwise the function returns at once and
// leaves the comparison to its own caller, so a RET past the caller unwinds to the frame that
// pushed the address. Returns pop into `return_target` and return to the host caller. Taken back
// edges and every computed jump test `timer_pending` and call `safe_point` when it is set; forward
// jumps, calls and returns never poll. Computed targets and addresses without code go through
// `dispatch`. A multi-entry region is entered through an entry stub, which runs the entry hook for
// its own address and then hands that address to the region.

#include "cpu/context.h"
#include "cpu/instructions.h"
#include "cpu/memory.h"
#include "cpu/types.h"
#include "cpu/x87.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace recomp {

// Set by the ticker thread once the timer deadline has passed; translated code reads it with a
// relaxed load and calls safe_point when it is set.
extern std::atomic<uint8_t> timer_pending;

// The entry hook: counts the entry and reports the game's error routine.
void enter_function(CpuContext& context, uint32_t address);

// Runs the code at a computed guest address: a translated function, an import thunk, or a fatal
// error. Returns when that code returns.
void dispatch(CpuContext& context, uint32_t address);

// Stops the game at an instruction the translator left out. The mnemonic is written with a capital
// first letter ("Int3", "Arpl", "Fnsave").
[[noreturn]] void untranslated_instruction(CpuContext& context, uint32_t address,
                                           const char* mnemonic);

// The poll point: runs the due multimedia timers (and the PC service in DOS mode).
void safe_point(CpuContext& context);

// IN: the answer of the port, of which translated code keeps the low `size` bytes.
uint32_t exec_in(CpuContext& context, uint16_t port, uint32_t size);

// OUT: offered to the PC devices, then to the VGA; a port nobody takes is reported once.
void exec_out(CpuContext& context, uint16_t port, uint32_t size, uint32_t value);

// INT n. No return-target check follows.
void interrupt(CpuContext& context, uint8_t vector);

// A load of segment register `index` (0 ES, 1 CS, 2 SS, 3 DS, 4 FS, 5 GS).
void load_segment(CpuContext& context, uint32_t index, uint16_t selector);

// The failure of the flat-DS check; next_address is the instruction after the DS reload.
[[noreturn]] void flat_ds_lost(CpuContext& context, uint32_t next_address);

// ---- Inline helpers for the code every translated function repeats.

inline void push32(CpuContext& context, uint32_t value) {
    context.esp -= 4;
    write_u32(context, context.esp, value);
}

inline void push16(CpuContext& context, uint16_t value) {
    context.esp -= 2;
    write_u16(context, context.esp, value);
}

inline uint32_t pop32(CpuContext& context) {
    uint32_t value = read_u32(context, context.esp);
    context.esp += 4;
    return value;
}

inline uint16_t pop16(CpuContext& context) {
    uint16_t value = read_u16(context, context.esp);
    context.esp += 2;
    return value;
}

// First thing in every translated function (with its own address) and every entry stub.
inline void function_entry(CpuContext& context, uint32_t own_address) {
    if (context.entry_hook) [[unlikely]]
        enter_function(context, own_address);
}

// The poll of taken back edges and computed jumps.
inline void poll(CpuContext& context) {
    if (timer_pending.load(std::memory_order_relaxed)) [[unlikely]]
        safe_point(context);
}

// A guest CALL to a translated (or host) function known at translation time. True when the callee
// came back to the continuation; false means the caller must return at once.
[[nodiscard]] inline bool call_function(CpuContext& context, TranslatedFunction callee,
                                        uint32_t continuation) {
    push32(context, continuation);
    callee(context);
    return context.return_target == continuation;
}

// A guest CALL to an entry of a multi-entry region: the stub's steps inline.
[[nodiscard]] inline bool call_region(CpuContext& context, RegionFunction region, uint32_t entry,
                                      uint32_t continuation) {
    push32(context, continuation);
    function_entry(context, entry);
    region(context, entry);
    return context.return_target == continuation;
}

// A guest CALL to a computed target, or to an address the translator had no code for.
[[nodiscard]] inline bool call_dispatch(CpuContext& context, uint32_t target,
                                        uint32_t continuation) {
    push32(context, continuation);
    dispatch(context, target);
    return context.return_target == continuation;
}

// The tail of a jump into a region entry.
inline void jump_region(CpuContext& context, RegionFunction region, uint32_t entry) {
    function_entry(context, entry);
    region(context, entry);
}

// The entry stub registered in the function table for `Entry` of `Region`.
template <RegionFunction Region, uint32_t Entry>
void entry_stub(CpuContext& context) {
    jump_region(context, Region, Entry);
}

// RET: the function returns to its host caller after this.
inline void ret(CpuContext& context) {
    context.return_target = pop32(context);
}

// RET n.
inline void ret_n(CpuContext& context, uint32_t bytes) {
    context.return_target = pop32(context);
    context.esp += bytes;
}

// IRET: return address, CS (skipped), then EFLAGS stored as POPF stores it.
inline void iret(CpuContext& context) {
    context.return_target = read_u32(context, context.esp);
    uint32_t flags = read_u32(context, context.esp + 8);
    context.esp += 12;
    store_eflags(context, flags);
}

// Where code that loaded DS itself hands over to code translated for a flat DS.
inline void check_flat_ds(CpuContext& context, uint32_t next_address) {
    if (context.segment_bases[3] != 0) [[unlikely]]
        flat_ds_lost(context, next_address);
}

} // namespace recomp
