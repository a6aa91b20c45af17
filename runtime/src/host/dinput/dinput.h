#pragma once

#include "cpu/types.h"
#include "host/dinput/dinput_state.h"

#include <cstdint>
#include <optional>

namespace recomp {

struct HostState;

DirectInputState new_dinput_state();

// The DirectInput key code of a Windows virtual key; the modifiers are always the left keys.
std::optional<uint8_t> vk_to_dik(uint32_t virtual_key);

// A slot goes down for `holder`, cancelling a release that waits for a read.
void press(DirectInputState& state, uint32_t slot, KeyHolder holder = holder_message);

// `holder` lets go of the slot. Only when nothing else holds it does it go up: at once, or after
// the next read of its device when no read has seen it down yet.
void release(DirectInputState& state, uint32_t slot, KeyHolder holder = holder_message);

// Ends the deferred releases whose latch a read has cleared.
void apply_deferred_releases(DirectInputState& state);

// A window message's effect: WM_KEYDOWN and WM_KEYUP by virtual key, the left and right button
// messages on slots 256 and 257. Every other message changes nothing.
void dinput_key_state_update(HostState& host, uint32_t message, uint32_t value,
                             KeyHolder holder = holder_message);

// A key by its DirectInput code, from the physical key `holder` (its SDL scancode).
void dinput_scancode_update(HostState& host, uint8_t code, bool down, KeyHolder holder);

// Bit 0 left, bit 1 right; the read ends deferred releases and clears the mouse latches, so a
// click between two reads is seen once.
uint32_t mouse_buttons_state(HostState& host);

// The one export of "dinput.dll" (DirectInputCreateA(hinst, version, out, outer)); the import
// resolver matches it itself.
void DirectInputCreateA(CpuContext& context);

} // namespace recomp
