#pragma once

#include "host/midi/synth.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace recomp {

inline constexpr uint32_t soundlib_done = 2;
inline constexpr uint32_t soundlib_playing = 4;
inline constexpr uint32_t soundlib_stopped = 8;

enum class SampleMode { Free, Allocated, Streaming };

struct SampleSlot {
    uint32_t address = 0;
    uint32_t length = 0; // 0: empty, free to load
};

// One digital sample of the DOS sound library, single- or double-buffered.
struct SoundLibSample {
    SampleMode mode = SampleMode::Allocated;
    uint32_t current_slot = 0;
    double position = 0.0; // bytes into the data or the current buffer
    std::array<SampleSlot, 2> slots{};
    uint32_t status = soundlib_done;
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t format = 0; // bit 0: 16-bit signed, bit 1: stereo
    uint32_t rate = 11025;
    uint32_t volume = 127;
    uint32_t pan = 64;
    uint32_t loop_count = 1; // 0 plays endlessly
    uint32_t end_callback = 0;
    bool buffered = false;
};

// One decoded extended-MIDI event.
struct XmidiEvent {
    enum class Kind : uint8_t { Note, ChannelMessage, End };
    Kind kind = Kind::End;
    uint8_t status = 0; // a note's channel, or a channel message's status byte
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint32_t duration = 0; // ticks, notes only
    uint32_t delay = 0;    // ticks since the previous event
    uint32_t offset = 0;   // of the status byte in the EVNT data
};

struct XmidiBranch {
    uint8_t marker = 0;
    uint32_t offset = 0;
};

struct XmidiLoop {
    std::size_t event = 0;
    uint32_t count = 0; // 0 repeats endlessly
};

struct NoteOff {
    double ticks_left = 0.0;
    uint8_t channel = 0;
    uint8_t key = 0;
};

// One extended-MIDI sequence with its own synthesiser.
struct SoundLibSequence {
    bool free = false;
    std::vector<XmidiEvent> events; // always ends with an end event once loaded
    std::vector<XmidiBranch> branches;
    std::vector<XmidiLoop> loops;
    std::vector<NoteOff> note_offs;
    std::unique_ptr<Synthesizer> synth;
    std::size_t next_event = 0;
    double ticks_to_next = 0.0;
    bool fading = false;
    float fade_target = 0.0f;
    float fade_step = 0.0f;
    uint32_t status = soundlib_done;
    float current_volume = 1.0f;
    uint32_t trigger_callback = 0;
    // Events played since the sequence's time last moved on; a loop that takes no time ends it.
    uint64_t events_without_time = 0;
};

// The DOS sound library's replacement: master volumes, samples and sequences.
struct SoundLibState {
    bool initialised = false;
    uint32_t digital_volume = 127;
    uint32_t midi_volume = 127;
    std::vector<SoundLibSample> samples;     // handle 0x53000000 + index
    std::vector<SoundLibSequence> sequences; // handle 0x51000000 + index
    std::vector<float> left, right;          // the sequences' render buffers
};

} // namespace recomp
