#pragma once

#include "host/midi/synth.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace recomp {

inline constexpr uint32_t mom_done = 0x3C9;
inline constexpr uint32_t mom_positioncb = 0x3CA;
inline constexpr uint32_t callback_window = 0x10000;
inline constexpr uint32_t callback_function = 0x30000;

// Whole frames until an event that lies `frames` ahead: rounded up, less the rounding dust that a
// wait split over several ticks collects, so that it still lands on its exact sample.
inline double frames_to_wait(double frames) {
    return std::ceil(frames - 1e-6);
}

// A callback queued by the stream, delivered at the end of the tick (or of a stop). The kind and
// target are the stream's when it was queued; the instance is read when it is delivered.
struct MidiCallback {
    uint32_t kind = 0;
    uint32_t target = 0;
    uint32_t stream = 0;
    uint32_t message = 0;
    uint32_t header = 0;
};

// The one winmm MIDI stream. Its queued headers are played by the mixer tick, frame-exactly.
struct MidiStreamState {
    bool open = false;
    uint32_t handle = 0;
    uint32_t callback_kind = 0;
    uint32_t callback = 0;
    uint32_t instance = 0;
    uint32_t time_division = 96;
    uint32_t tempo = 500000;
    std::deque<uint32_t> queue; // guest addresses of the queued MIDIHDRs, oldest first
    uint64_t offset = 0;        // of the next event in the front header's data; 64 bits, so a
                                // header claiming nearly 4 GiB still comes to its end
    bool waiting = false;       // the front event's remaining wait is in ticks_left
    double ticks_left = 0.0;
    bool running = false;
    std::vector<MidiCallback> pending_callbacks;
    std::vector<float> left, right;
    std::unique_ptr<Synthesizer> synth; // made at the first open, kept across close and open
    std::optional<std::pair<float, float>> volume;
};

} // namespace recomp
