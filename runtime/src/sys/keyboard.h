#pragma once

// The keyboard before any window exists.
namespace recomp::sys {

// Whether a Shift key is down right now. On Windows the system knows; elsewhere only an X server
// can be asked (through libX11, loaded when needed): without a display, or without libX11, the
// answer is "not held", and "--launcher" is the way to bring the launcher back.
bool shift_key_held();

} // namespace recomp::sys
