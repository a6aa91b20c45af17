#pragma once

#include <cstdint>

namespace recomp {

// One guest IDirectSoundBuffer. A record of all zeros, stopped, is what a method finds for an
// object it has never seen.
struct SoundBufferState {
    double frequency = 0.0; // frames a second
    double volume = 0.0;    // hundredths of a decibel, 0 full, -10000 silent
    double pan = 0.0;       // hundredths of a decibel, negative towards the left
    double position = 0.0;  // bytes from the start of the data, with a fraction
    uint32_t data = 0;      // guest address of the samples; 0 for the primary buffer
    uint32_t length = 0;    // bytes
    uint32_t channels = 0;
    uint32_t bits = 0; // 8 (unsigned) or 16 (signed)
    uint32_t references = 0;
    bool playing = false;
    bool looping = false;
};

} // namespace recomp
