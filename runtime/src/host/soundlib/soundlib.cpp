/*
 * Gives guest code a sound library with two kinds of voices, samples and XMIDI sequences, kept in
 * two lists in the host's audio state. The guest knows a voice by a handle, a base value plus its
 * list index. Guest calls enter through the wrappers at the end, which hand the functions of the
 * anonymous namespace to cdecl_handler; those read or change the records and render nothing. Sound
 * is made when mix_sound_library gets a stereo buffer: it adds the playing samples, then the
 * sequences, to what the buffer holds. Guest callbacks run in the middle of that and may change
 * the lists, so records are looked up again by index after each one.
 */
#include "host/soundlib/soundlib.h"

#include "cpu/memory.h"
#include "host/mod/call_guest.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/soundlib/xmidi.h"
#include "sys/platform.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace recomp {

namespace {

constexpr uint32_t digital_driver = 0x4D440001;
constexpr uint32_t midi_driver = 0x4D440002;
// A handle is the base plus the list index, so the third sample is 0x53000002. The two bases lie
// far apart, which keeps a sample handle from passing as a sequence handle.
constexpr uint32_t sample_base = 0x53000000;
constexpr uint32_t sequence_base = 0x51000000;
constexpr uint32_t max_volume = 127;
constexpr uint32_t max_rate = 200000;
// Counted for one sample or one sequence within one mix call. It bounds the work when a callback
// keeps giving the mixer a reason to call it again.
constexpr int max_callbacks_a_tick = 64;
// 367.5 output frames for one sequence tick, at 120 ticks a second. As this is no whole number,
// waits are kept as fractional ticks and turned into frames only for rendering.
constexpr double frames_a_tick = 44100.0 / 120.0;
// A loop over no time would play forever within one tick.
constexpr uint64_t max_events_without_time = 65536;

// Sets both master volumes to full on first use. The allocate functions come through here, so the
// mixer, which finds its work in their lists, can read the state directly.
SoundLibState& soundlib(CpuContext& context) {
    SoundLibState& state = context.host->audio.soundlib;
    if (!state.initialised) {
        state.initialised = true;
        state.digital_volume = max_volume;
        state.midi_volume = max_volume;
    }
    return state;
}

// The subtraction is unsigned: a handle below the base wraps to a huge index (0x10 gives
// 0xAD000010) and fails the same range test as one that is too high. Don't hold the pointer across
// a guest callback, as the list may change there.
SoundLibSample* find_sample(CpuContext& context, uint32_t handle) {
    auto& samples = soundlib(context).samples;
    uint32_t index = handle - sample_base;
    if (index >= samples.size() || samples[index].mode == SampleMode::Free)
        return nullptr;
    return &samples[index];
}

SoundLibSequence* find_sequence(CpuContext& context, uint32_t handle) {
    auto& sequences = soundlib(context).sequences;
    uint32_t index = handle - sequence_base;
    if (index >= sequences.size() || sequences[index].free)
        return nullptr;
    return &sequences[index];
}

// Calls a guest callback the C convention's way, its arguments left for us to drop.
void call_back(CpuContext& context, uint32_t function, std::initializer_list<uint32_t> arguments) {
    uint32_t esp = context.esp;
    call_guest(context, function, arguments);
    // Without this the guest's stack pointer would stay lower by the size of the arguments after
    // each callback.
    context.esp = esp;
}

// ---- drivers and volumes

uint32_t install_digital_driver(CpuContext& context, uint32_t out) {
    // Called for its side effect: the first call sets the volumes to full.
    soundlib(context);
    write_u32(context, out, digital_driver);
    return 0;
}

uint32_t install_midi_driver(CpuContext& context, uint32_t out) {
    soundlib(context);
    write_u32(context, out, midi_driver);
    return 0;
}

uint32_t query_three(CpuContext& context) {
    soundlib(context);
    return 3;
}

// The driver argument is left unread, so the volume holds for all samples. Since it is unsigned, a
// negative number from the guest becomes a huge one and ends up as 127, not 0.
uint32_t set_digital_volume(CpuContext& context, uint32_t, uint32_t volume) {
    soundlib(context).digital_volume = std::min(volume, max_volume);
    return 0;
}

uint32_t set_midi_volume(CpuContext& context, uint32_t, uint32_t volume) {
    soundlib(context).midi_volume = std::min(volume, max_volume);
    return 0;
}

// ---- samples

uint32_t allocate_sample(CpuContext& context) {
    auto& samples = soundlib(context).samples;
    auto free = std::find_if(samples.begin(), samples.end(),
                             [](const SoundLibSample& s) { return s.mode == SampleMode::Free; });
    // Taken before emplace_back, which may make the iterator invalid. With no free record the
    // index equals the old size, which is just where the new record lands.
    auto index = static_cast<uint32_t>(free - samples.begin());
    if (free == samples.end())
        samples.emplace_back();
    else
        *free = SoundLibSample{};
    return sample_base + index;
}

uint32_t release_sample(CpuContext& context, uint32_t handle) {
    auto& samples = soundlib(context).samples;
    uint32_t index = handle - sample_base;
    // Only the mode changes: the status stays as it was.
    if (index < samples.size())
        samples[index].mode = SampleMode::Free;
    return 0;
}

// The setter is a template argument, so each instance is a function of its own that can in turn be
// a template argument of cdecl_handler. An unknown or freed handle is ignored.
template <auto Change>
uint32_t change_sample(CpuContext& context, uint32_t handle, uint32_t value) {
    if (SoundLibSample* sample = find_sample(context, handle))
        Change(*sample, value);
    return 0;
}

// Bit 0 means 16-bit data and bit 1 means stereo, so format 3 takes 4 bytes a frame. Other bits
// are dropped.
void set_format(SoundLibSample& sample, uint32_t format) {
    sample.format = format & 3;
}
// Kept within 1 to 200000. A rate of 0 would make the step 0, and the sample would stay at the
// same position forever.
void set_rate(SoundLibSample& sample, uint32_t rate) {
    sample.rate = rate == 0 ? 1 : std::min(rate, max_rate);
}
void set_volume(SoundLibSample& sample, uint32_t volume) {
    sample.volume = std::min(volume, max_volume);
}
// Runs from 0, left only, to 127, right only. The limit keeps 127 - pan in sample_gains from
// falling below zero.
void set_pan(SoundLibSample& sample, uint32_t pan) {
    sample.pan = std::min(pan, max_volume);
}
// 0 loops without end, 1 plays once, and a higher number is that many passes. mix_sample counts
// the field down as it plays, and start_sample does not restore it.
void set_loop_count(SoundLibSample& sample, uint32_t count) {
    sample.loop_count = count;
}

// Replaces the whole record, so settings made earlier are lost; it has to come before the other
// setters.
uint32_t init_sample(CpuContext& context, uint32_t handle) {
    if (SoundLibSample* sample = find_sample(context, handle))
        *sample = SoundLibSample{};
    return 0;
}

// Clearing `buffered` makes mix_sample read this one block instead of the two slots. Neither the
// status nor the position changes, so start_sample is still needed to play it from the top.
uint32_t set_sample_address(CpuContext& context, uint32_t handle, uint32_t address, uint32_t size) {
    if (SoundLibSample* sample = find_sample(context, handle)) {
        sample->address = address;
        sample->size = size;
        sample->buffered = false;
    }
    return 0;
}

// The position counts bytes, not frames. Only the record changes here; the sound begins with the
// next mix.
uint32_t start_sample(CpuContext& context, uint32_t handle) {
    if (SoundLibSample* sample = find_sample(context, handle)) {
        sample->position = 0.0;
        sample->status = soundlib_playing;
    }
    return 0;
}

// Mode, slots and position stay; the changed status alone makes the mixer pass the sample over.
uint32_t end_sample(CpuContext& context, uint32_t handle) {
    if (SoundLibSample* sample = find_sample(context, handle))
        sample->status = soundlib_done;
    return 0;
}

uint32_t sample_status(CpuContext& context, uint32_t handle) {
    SoundLibSample* sample = find_sample(context, handle);
    return sample ? sample->status : soundlib_done;
}

// Answers the slot the guest may fill next, or 0xFFFFFFFF when there is none. A streaming sample
// offers only the slot that isn't playing: with slot 0 playing and slot 1 empty the answer is 1,
// and once slot 1 is loaded it is 0xFFFFFFFF until slot 0 runs out. Otherwise the first empty slot
// is offered.
uint32_t sample_buffer_ready(CpuContext& context, uint32_t handle) {
    SoundLibSample* sample = find_sample(context, handle);
    if (!sample)
        return 0xFFFFFFFF;
    if (sample->mode == SampleMode::Streaming) {
        uint32_t other = 1 - sample->current_slot;
        return sample->slots[other].length != 0 ? 0xFFFFFFFF : other;
    }
    if (sample->slots[0].length == 0)
        return 0;
    if (sample->slots[1].length == 0)
        return 1;
    return 0xFFFFFFFF;
}

uint32_t load_sample_buffer(CpuContext& context, uint32_t handle, uint32_t slot, uint32_t address,
                            uint32_t length) {
    SoundLibSample* sample = find_sample(context, handle);
    if (!sample)
        return 0;
    sample->buffered = true;
    sample->slots[slot & 1] = {address, length};
    // A zero length leaves the slot empty, the mark by which the other functions know it, and
    // starts nothing.
    if (length == 0)
        return 0;
    sample->status = soundlib_playing;
    // The first load with data starts the stream at this slot. Later loads find the mode already
    // Streaming and only queue their data, leaving the playing slot and its position alone.
    if (sample->mode == SampleMode::Allocated) {
        sample->mode = SampleMode::Streaming;
        sample->current_slot = slot & 1;
        sample->position = 0.0;
    }
    return 0;
}

// Clamped before the cast, because converting a double that the integer type can't hold is
// undefined. The upper bound is the largest 32-bit value, so sample_position can narrow the result
// without loss.
uint64_t whole_position(double position) {
    return static_cast<uint64_t>(std::clamp(position, 0.0, 4294967295.0));
}

uint32_t sample_position(CpuContext& context, uint32_t handle) {
    SoundLibSample* sample = find_sample(context, handle);
    return sample ? static_cast<uint32_t>(whole_position(sample->position)) : 0;
}

// Answers the callback set before, or 0 for an unknown handle. The mixer calls it when a slot of a
// buffered sample runs out; a sample played from one block ends without a call.
uint32_t set_sample_end_callback(CpuContext& context, uint32_t handle, uint32_t function) {
    SoundLibSample* sample = find_sample(context, handle);
    if (!sample)
        return 0;
    return std::exchange(sample->end_callback, function);
}

// ---- sequences

void release_notes(SoundLibSequence& sequence) {
    // The pending note-offs go together with the sounding notes. One left in the list could later
    // cut off a new note on the same key.
    sequence.note_offs.clear();
    if (sequence.synth)
        sequence.synth->all_notes_off(Synthesizer::Release::WithRelease);
}

// Past the last event the delay is 0, so the end of the list falls due at once and
// play_sequence_event can mark the sequence as done.
uint32_t first_delay(const SoundLibSequence& sequence, std::size_t index) {
    return index < sequence.events.size() ? sequence.events[index].delay : 0;
}

uint32_t allocate_sequence(CpuContext& context) {
    auto& sequences = soundlib(context).sequences;
    auto free = std::find_if(sequences.begin(), sequences.end(),
                             [](const SoundLibSequence& s) { return s.free; });
    auto index = static_cast<uint32_t>(free - sequences.begin());
    if (free == sequences.end())
        sequences.emplace_back();
    else
        *free = SoundLibSequence{};
    return sequence_base + index;
}

// The whole record is replaced, so the decoded events go too, where release_sample changes only
// the mode. `free` is set last because the fresh record would overwrite it.
uint32_t release_sequence(CpuContext& context, uint32_t handle) {
    if (SoundLibSequence* sequence = find_sequence(context, handle)) {
        *sequence = SoundLibSequence{};
        sequence->free = true;
    }
    return 0;
}

// The lengths in the file are big-endian, while read_u32 gives the guest's little-endian view. The
// bytes 00 00 01 0E are read as 0x0E010000 and come out as 0x10E, or 270.
uint32_t read_big_endian32(CpuContext& context, uint32_t address) {
    uint32_t value = read_u32(context, address);
    return (value >> 24) | (value >> 8 & 0xFF00) | (value << 8 & 0xFF0000) | (value << 24);
}

bool guest_id_is(CpuContext& context, uint32_t address, const char* id) {
    for (uint32_t i = 0; i < 4; ++i)
        if (read_u8(context, address + i) != static_cast<uint8_t>(id[i]))
            return false;
    return true;
}

// How much of the image at `address` a sequence reads: the form there, or the directory form
// and the catalogue after it. Summed in 64 bits, then capped.
uint64_t image_size(CpuContext& context, uint32_t address) {
    uint64_t length = read_big_endian32(context, address + 4);
    // A chunk is a 4-byte name, a 4-byte length and then the data, hence the 8.
    uint64_t size = length + 8;
    if (guest_id_is(context, address, "FORM") && guest_id_is(context, address + 8, "XDIR")) {
        // Chunk data is padded to an even length. With a directory of 14 bytes the catalogue
        // starts at 8 + 14 = 22 and its length field is at 26, which is directory + 12. If that
        // field says 1000, the size is 14 + 1000 + 16 = 1030, the 16 being the two chunk headers.
        uint64_t directory = length + (length & 1);
        auto next = static_cast<uint32_t>(address + directory + 12);
        size = directory + read_big_endian32(context, next) + 16;
    }
    // The lengths come from guest memory, and the caller allocates a buffer of this size.
    return std::min(size, xmidi_read_limit);
}

// Answers 1 when the sequence is ready and 0 when the handle is unknown or the image can't be
// decoded; a failure leaves the record as it was. The trace line is printed before that test, so
// failed calls show up as well.
uint32_t init_sequence(CpuContext& context, uint32_t handle, uint32_t address, uint32_t number) {
    std::vector<uint8_t> image(image_size(context, address));
    copy_from_guest(context, address, image);
    auto decoded = decode_xmidi(image, number);
    if (sys::get_environment("RECOMP_TRACE")) {
        std::string events = decoded ? fmt::format("Some({})", decoded->events.size()) : "None";
        fmt::print("  soundlib: init_sequence {:#x}: {} bytes, {} events\n", handle, image.size(),
                   events);
        std::fflush(stdout);
    }
    SoundLibSequence* sequence = find_sequence(context, handle);
    if (!sequence || !decoded)
        return 0;
    sequence->events = std::move(decoded->events);
    sequence->branches = std::move(decoded->branches);
    sequence->next_event = 0;
    sequence->ticks_to_next = first_delay(*sequence, 0);
    sequence->loops.clear();
    sequence->note_offs.clear();
    // Loading doesn't play: the sequence stays silent until start_sequence. The volume goes back
    // to full here, so a volume for the new music has to be set after this call.
    sequence->status = soundlib_done;
    sequence->current_volume = 1.0f;
    sequence->fading = false;
    sequence->events_without_time = 0;
    if (!sequence->synth)
        sequence->synth = new_synthesizer();
    else
        sequence->synth->reset();
    return 1;
}

// Goes back to the first event with no loops open. Volume and fade are left alone, so a level set
// between init_sequence and this call still holds.
uint32_t start_sequence(CpuContext& context, uint32_t handle) {
    SoundLibSequence* sequence = find_sequence(context, handle);
    if (!sequence)
        return 0;
    release_notes(*sequence);
    sequence->next_event = 0;
    sequence->ticks_to_next = first_delay(*sequence, 0);
    sequence->loops.clear();
    sequence->status = soundlib_playing;
    sequence->events_without_time = 0;
    if (sequence->synth)
        sequence->synth->reset();
    return 0;
}

uint32_t stop_sequence(CpuContext& context, uint32_t handle) {
    SoundLibSequence* sequence = find_sequence(context, handle);
    // Acts only on a playing sequence, so one that is already done keeps that status. The released
    // notes still ring out, because run_sequence goes on rendering the synthesizer of a sequence
    // that isn't playing.
    if (sequence && sequence->status == soundlib_playing) {
        sequence->status = soundlib_stopped;
        release_notes(*sequence);
    }
    return 0;
}

// Shared by the guest's own call, the End event and the guard against loops that take no time.
void end_sequence_now(SoundLibSequence& sequence) {
    sequence.status = soundlib_done;
    release_notes(sequence);
}

uint32_t end_sequence(CpuContext& context, uint32_t handle) {
    if (SoundLibSequence* sequence = find_sequence(context, handle))
        end_sequence_now(*sequence);
    return 0;
}

uint32_t sequence_status(CpuContext& context, uint32_t handle) {
    SoundLibSequence* sequence = find_sequence(context, handle);
    return sequence ? sequence->status : soundlib_done;
}

uint32_t set_sequence_volume(CpuContext& context, uint32_t handle, uint32_t volume,
                             uint32_t milliseconds) {
    SoundLibSequence* sequence = find_sequence(context, handle);
    if (!sequence)
        return 0;
    // The fade is counted in output frames: 500 ms makes 22050, so going from full to silent
    // changes the volume by -1/22050 a frame. Under one frame the volume is set at once, which
    // also keeps the division below away from zero.
    float frames = static_cast<float>(milliseconds) / 1000.0f * 44100.0f;
    float target = static_cast<float>(std::min(volume, max_volume)) / 127.0f;
    if (frames < 1.0f) {
        sequence->current_volume = target;
        sequence->fading = false;
        return 0;
    }
    sequence->fading = true;
    sequence->fade_target = target;
    sequence->fade_step = (target - sequence->current_volume) / frames;
    return 0;
}

uint32_t branch_sequence(CpuContext& context, uint32_t handle, uint32_t marker) {
    SoundLibSequence* sequence = find_sequence(context, handle);
    if (!sequence)
        return 0;
    auto& branches = sequence->branches;
    auto branch = std::find_if(branches.begin(), branches.end(), [&](const XmidiBranch& b) {
        // Only the low byte of the guest's marker counts.
        return b.marker == static_cast<uint8_t>(marker);
    });
    if (branch == branches.end())
        return 0;
    auto& events = sequence->events;
    // A branch holds an offset in the data, not an event index, so the first event at or after
    // that offset is taken.
    auto event = std::find_if(events.begin(), events.end(),
                              [&](const XmidiEvent& e) { return e.offset >= branch->offset; });
    if (event == events.end())
        return 0;
    // Reached only once the target is known, so a failed search leaves the music undisturbed. The
    // target's own delay is skipped and it plays at once. Open loops are dropped, since they would
    // lead back to the place just left. The status is not touched: a stopped sequence stays
    // stopped.
    release_notes(*sequence);
    sequence->next_event = static_cast<std::size_t>(event - events.begin());
    sequence->ticks_to_next = 0.0;
    sequence->loops.clear();
    return 0;
}

// Called from mix_sequence when a controller 119 event is met, with the handle, the channel and
// the controller's value. Answers the callback set before.
uint32_t set_sequence_callback(CpuContext& context, uint32_t handle, uint32_t function) {
    SoundLibSequence* sequence = find_sequence(context, handle);
    if (!sequence)
        return 0;
    return std::exchange(sequence->trigger_callback, function);
}

// ---- mixing

struct Gains {
    uint32_t frame_bytes;
    float left, right;
    // Bytes of sample data to advance for each output frame.
    double step;
};

// Full volumes give a gain of 1. Pan keeps one side at full level while the other falls: pan 0
// gives left 1 and right 0, pan 64 gives left 63 / 63.5 = 0.992 and right 1. For 16-bit stereo at
// 22050 the step is 0.5 * 4 = 2 bytes, so each source frame is heard twice.
Gains sample_gains(const SoundLibState& state, const SoundLibSample& sample) {
    Gains gains{};
    gains.frame_bytes = ((sample.format & 1) ? 2 : 1) * ((sample.format & 2) ? 2 : 1);
    float gain = static_cast<float>(state.digital_volume) *
                 (static_cast<float>(sample.volume) / 127.0f) / 127.0f;
    gains.left = std::min(static_cast<float>(127 - sample.pan) / 63.5f, 1.0f) * gain;
    gains.right = std::min(static_cast<float>(sample.pan) / 63.5f, 1.0f) * gain;
    gains.step = static_cast<double>(sample.rate) / 44100.0 * gains.frame_bytes;
    return gains;
}

// The double buffer playing has run out: move to the other one or end.
void finish_slot(SoundLibSample& sample) {
    // Length 0 marks the slot as empty, and sample_buffer_ready then offers it to the guest.
    sample.slots[sample.current_slot].length = 0;
    uint32_t other = 1 - sample.current_slot;
    sample.position = 0.0;
    if (sample.slots[other].length != 0) {
        sample.current_slot = other;
        return;
    }
    sample.status = soundlib_done;
    // Back to Allocated, so that the next load starts a new stream with its own slot and position
    // 0.
    sample.mode = SampleMode::Allocated;
}

// Both tests are needed: release_sample leaves the status alone, so a freed sample may still say
// it is playing.
bool sample_plays(const SoundLibSample& sample) {
    return sample.mode != SampleMode::Free && sample.status == soundlib_playing;
}

float mix_sample(CpuContext& context, std::size_t index, std::span<float> mix) {
    SoundLibState& state = context.host->audio.soundlib;
    // Worked on as a copy: a callback may change the list, so the record is stored before each
    // call and read again by index after it.
    SoundLibSample sample = state.samples[index];
    std::size_t frames = mix.size() / 2;
    float peak = 0.0f;
    int callbacks = 0;
    std::size_t frame = 0;
    while (frame < frames) {
        // Worked out again for each frame, since a callback in this loop may have changed the
        // format, rate, volume or pan.
        Gains gains = sample_gains(state, sample);
        uint32_t t = gains.frame_bytes;
        uint32_t data = 0;
        if (!sample.buffered) {
            // Cut to whole frames: 1003 bytes of 4-byte frames count as 1000. The test for zero
            // also protects the loop below, which would otherwise subtract nothing without end.
            uint32_t whole = sample.size / t * t;
            if (whole == 0) {
                sample.status = soundlib_done;
                break;
            }
            // With a count of 3 the first two ends lower it to 2 and then 1, and the third ends
            // the sample, so it is heard three times. Subtracting the length instead of going to 0
            // keeps the overshoot: position 1002 in 1000 bytes goes on at 2, and the loop stays in
            // time.
            while (sample.position >= whole && sample.loop_count != 1) {
                if (sample.loop_count != 0)
                    --sample.loop_count;
                sample.position -= whole;
            }
            if (sample.position >= whole) {
                sample.status = soundlib_done;
                break;
            }
            data = sample.address;
        } else {
            // With nothing loaded the sample adds no more to this buffer, and its status stays as
            // it is.
            if (sample.mode != SampleMode::Streaming ||
                sample.slots[sample.current_slot].length == 0)
                break;
            uint32_t length = sample.slots[sample.current_slot].length;
            if (sample.position >= static_cast<double>(t * (length / t))) {
                finish_slot(sample);
                if (sample.end_callback != 0) {
                    // Stored after finish_slot, so a callback that asks sample_buffer_ready sees
                    // the emptied slot and can load it at once.
                    state.samples[index] = sample;
                    call_back(context, sample.end_callback,
                              {sample_base + static_cast<uint32_t>(index)});
                    // The record is gone from the list, so the copy must not be written back.
                    if (index >= state.samples.size())
                        return peak;
                    sample = state.samples[index];
                    // Returning without a store is right here: the copy was read from the list
                    // just now and hasn't changed since.
                    if (++callbacks >= max_callbacks_a_tick || !sample_plays(sample))
                        return peak;
                    continue;
                }
                if (!sample_plays(sample))
                    break;
                continue;
            }
            data = sample.slots[sample.current_slot].address;
        }
        // Rounded down to the start of a frame, so the channels can't get swapped: position 7.5
        // with 4-byte frames reads from byte 4. There is no blending between neighbouring frames.
        auto start = static_cast<uint32_t>(whole_position(sample.position) / t * t);
        uint32_t at = data + start;
        float first, second;
        // 16-bit data is signed, 8-bit data is unsigned with its middle at 128; both end up
        // between -1 and 1. Mono feeds the same value to both sides.
        if (sample.format & 1) {
            first = static_cast<float>(static_cast<int16_t>(read_u16(context, at))) / 32768.0f;
            second =
                (sample.format & 2)
                    ? static_cast<float>(static_cast<int16_t>(read_u16(context, at + 2))) / 32768.0f
                    : first;
        } else {
            first = (static_cast<float>(read_u8(context, at)) - 128.0f) / 128.0f;
            second = (sample.format & 2)
                         ? (static_cast<float>(read_u8(context, at + 1)) - 128.0f) / 128.0f
                         : first;
        }
        float left = first * gains.left;
        float right = second * gains.right;
        mix[2 * frame] += left;
        mix[2 * frame + 1] += right;
        // Measures what this sample adds, not the sum already in the buffer.
        peak = std::max({peak, std::fabs(left), std::fabs(right)});
        sample.position += gains.step;
        ++frame;
    }
    state.samples[index] = sample;
    return peak;
}

void render_sequence(SoundLibState& state, SoundLibSequence& sequence, std::size_t at,
                     std::size_t count) {
    if (sequence.synth && count > 0)
        sequence.synth->render(count, state.left.data() + at, state.right.data() + at);
}

// All waits are counted from now, so time that passes has to come off the next event and the
// pending note-offs alike.
void subtract_ticks(SoundLibSequence& sequence, double ticks) {
    sequence.ticks_to_next -= ticks;
    for (NoteOff& note : sequence.note_offs)
        note.ticks_left -= ticks;
}

struct Trigger {
    uint8_t channel = 0;
    uint8_t value = 0;
};

// Plays one event; answers the trigger it met, if any.
std::optional<Trigger> play_sequence_event(SoundLibSequence& sequence, uint32_t handle) {
    if (sequence.next_event >= sequence.events.size()) {
        sequence.status = soundlib_done;
        return std::nullopt;
    }
    // The index and the wait move on before the event is handled, because a loop end below
    // replaces both.
    XmidiEvent event = sequence.events[sequence.next_event++];
    sequence.ticks_to_next = first_delay(sequence, sequence.next_event);
    // run_sequence sets the count back to 0 whenever it renders frames, so it grows only while
    // events follow each other without any output between them.
    if (++sequence.events_without_time > max_events_without_time) {
        end_sequence_now(sequence);
        fmt::print("  soundlib: sequence {:#x} ended: its loop takes no time\n", handle);
        std::fflush(stdout);
        return std::nullopt;
    }
    switch (event.kind) {
    case XmidiEvent::Kind::Note:
        if (sequence.synth)
            sequence.synth->note_on(event.status, event.data1, event.data2);
        // A note event carries its own duration in ticks, so its end is queued here and
        // run_sequence turns it off when the time is up.
        sequence.note_offs.push_back(
            {static_cast<double>(event.duration), event.status, event.data1});
        return std::nullopt;
    case XmidiEvent::Kind::End:
        end_sequence_now(sequence);
        return std::nullopt;
    case XmidiEvent::Kind::ChannelMessage:
        break;
    }
    uint8_t channel = event.status & 0x0F;
    uint8_t command = event.status & 0xF0;
    // Controllers 110 to 120 are kept from the synthesizer. Of these 116, 117 and 119 have an
    // effect here; the others are swallowed.
    if (command != 0xB0 || event.data1 < 110 || event.data1 > 120) {
        if (sequence.synth)
            sequence.synth->channel_message(channel, command, event.data1, event.data2);
        return std::nullopt;
    }
    if (event.data1 == 116) {
        // next_event already points past this event, so a jump back doesn't open the loop a second
        // time.
        sequence.loops.push_back({sequence.next_event, event.data2});
    } else if (event.data1 == 117 && event.data2 >= 64 && !sequence.loops.empty()) {
        XmidiLoop& loop = sequence.loops.back();
        // A loop opened with 3 goes back twice, lowering the count to 2 and then 1, and is closed
        // at the third end, so its body plays three times. A count of 0 goes back every time. The
        // last entry is the innermost loop, which makes nesting work.
        if (loop.count == 1) {
            sequence.loops.pop_back();
        } else {
            if (loop.count != 0)
                --loop.count;
            sequence.next_event = loop.event;
            sequence.ticks_to_next = first_delay(sequence, loop.event);
        }
    } else if (event.data1 == 119) {
        // Handed up instead of calling the guest from here, where a reference to the sequence is
        // still in use.
        return Trigger{channel, event.data2};
    }
    return std::nullopt;
}

// Renders the sequence from frame `done` until the tick's end or a trigger; answers the trigger.
std::optional<Trigger> run_sequence(SoundLibState& state, SoundLibSequence& sequence,
                                    uint32_t handle, std::size_t& done, std::size_t frames) {
    while (done < frames) {
        // A sequence that isn't playing is still rendered to the end of the buffer, so that
        // released notes can fade out.
        if (sequence.status != soundlib_playing) {
            render_sequence(state, sequence, done, frames - done);
            done = frames;
            break;
        }
        double note_end = std::numeric_limits<double>::infinity();
        for (const NoteOff& note : sequence.note_offs)
            note_end = std::min(note_end, note.ticks_left);
        double next = sequence.ticks_to_next;
        double due = std::min(note_end, next);
        // Less than half a frame away counts as now.
        if (due * frames_a_tick < 0.5) {
            // On a tie the note-offs go first, so a key struck again at the same moment isn't
            // silenced by the end of its earlier note.
            if (note_end <= next) {
                std::erase_if(sequence.note_offs, [&](const NoteOff& note) {
                    // The small margin lets notes that end together go together despite rounding
                    // in their waits.
                    if (note.ticks_left > note_end + 1e-9)
                        return false;
                    if (sequence.synth)
                        sequence.synth->note_off(note.channel, note.key);
                    return true;
                });
                subtract_ticks(sequence, std::max(note_end, 0.0));
                continue;
            }
            // Only the notes are moved on; play_sequence_event sets the wait for the next event
            // itself.
            for (NoteOff& note : sequence.note_offs)
                note.ticks_left -= std::max(next, 0.0);
            if (auto trigger = play_sequence_event(sequence, handle))
                return trigger;
            continue;
        }
        double wanted = frames_to_wait(due * frames_a_tick);
        // At least one frame, so the loop always gets on, and at most what is left of the buffer.
        auto count = static_cast<std::size_t>(
            std::max(std::min(wanted, static_cast<double>(frames - done)), 1.0));
        // Takes off the time really rendered, so a wait can stretch over several buffers: 300
        // frames are 300 / 367.5 = 0.816 ticks.
        subtract_ticks(sequence, static_cast<double>(count) / frames_a_tick);
        render_sequence(state, sequence, done, count);
        done += count;
        sequence.events_without_time = 0;
    }
    return std::nullopt;
}

float apply_sequence_gain(const SoundLibState& state, SoundLibSequence& sequence,
                          std::span<float> mix, std::size_t start, std::size_t done) {
    float peak = 0.0f;
    // Covers only the frames rendered since the last trigger, so none gets the gain or a fade step
    // twice.
    for (std::size_t i = start; i < done; ++i) {
        if (sequence.fading) {
            sequence.current_volume += sequence.fade_step;
            // The test depends on the direction of the fade. Rounding may carry the volume past
            // the target without ever meeting it, so it is then set to the target exactly.
            if ((sequence.fade_step >= 0.0f && sequence.current_volume >= sequence.fade_target) ||
                (sequence.fade_step < 0.0f && sequence.current_volume <= sequence.fade_target)) {
                sequence.current_volume = sequence.fade_target;
                sequence.fading = false;
            }
        }
        // The level is squared: full volume gives 1.5, half volume 0.25 * 1.5 = 0.375.
        float level = static_cast<float>(state.midi_volume) / 127.0f * sequence.current_volume;
        float gain = level * level * 1.5f;
        float left = state.left[i] * gain;
        float right = state.right[i] * gain;
        mix[2 * i] += left;
        mix[2 * i + 1] += right;
        peak = std::max({peak, std::fabs(left), std::fabs(right)});
    }
    return peak;
}

float mix_sequence(CpuContext& context, std::size_t index, std::span<float> mix) {
    SoundLibState& state = context.host->audio.soundlib;
    std::size_t frames = mix.size() / 2;
    auto handle = sequence_base + static_cast<uint32_t>(index);
    {
        // A sequence that isn't playing is skipped only if it has no synthesizer either, since one
        // that exists may still be sounding. The block ends the reference before any callback can
        // run.
        const SoundLibSequence& sequence = state.sequences[index];
        if (sequence.free ||
            (sequence.status != soundlib_playing && sequence.note_offs.empty() && !sequence.synth))
            return 0.0f;
    }
    // All sequences share these two work buffers, so each has to start from silence.
    state.left.assign(frames, 0.0f);
    state.right.assign(frames, 0.0f);
    float peak = 0.0f;
    std::size_t done = 0;
    // Each pass renders up to the next trigger or the end of the buffer. The callback may move,
    // stop or release the sequence, and the next pass carries on from frame `done` with whatever
    // it finds.
    for (int triggers = 0; done < frames;) {
        // Taken again by index after every callback, which may have changed the list.
        if (index >= state.sequences.size() || state.sequences[index].free)
            break;
        SoundLibSequence& sequence = state.sequences[index];
        std::size_t start = done;
        auto trigger = run_sequence(state, sequence, handle, done, frames);
        // Done before the callback, so the frames ahead of the trigger keep the volume that held
        // when they were rendered.
        peak = std::max(peak, apply_sequence_gain(state, sequence, mix, start, done));
        if (!trigger)
            break;
        if (sequence.trigger_callback != 0)
            call_back(context, sequence.trigger_callback,
                      {handle, trigger->channel, trigger->value});
        // At the limit the rest of this buffer gets nothing more from the sequence.
        if (++triggers >= max_callbacks_a_tick)
            break;
    }
    return peak;
}

} // namespace

// The buffer holds left and right in turn, and `mix` is added to, not cleared. The sizes are read
// anew on each pass because callbacks may add records; one added behind the current index is still
// reached in this call. Each peak is the loudest single voice, not the level of the sum.
SoundLibPeaks mix_sound_library(CpuContext& context, std::span<float> mix) {
    SoundLibState& state = context.host->audio.soundlib;
    SoundLibPeaks peaks;
    for (std::size_t index = 0; index < state.samples.size(); ++index)
        if (sample_plays(state.samples[index]))
            peaks.sound = std::max(peaks.sound, mix_sample(context, index, mix));
    for (std::size_t index = 0; index < state.sequences.size(); ++index)
        peaks.music = std::max(peaks.music, mix_sequence(context, index, mix));
    return peaks;
}

// This and the wrappers after it give the functions above one common shape that takes only the
// context. The function is a template argument, so a new library call needs its own wrapper here.
void soundlib_install_digital_driver(CpuContext& context) {
    cdecl_handler<install_digital_driver>(context);
}
void soundlib_allocate_sample(CpuContext& context) {
    cdecl_handler<allocate_sample>(context);
}
void soundlib_release_sample(CpuContext& context) {
    cdecl_handler<release_sample>(context);
}
void soundlib_init_sample(CpuContext& context) {
    cdecl_handler<init_sample>(context);
}
void soundlib_set_sample_address(CpuContext& context) {
    cdecl_handler<set_sample_address>(context);
}
void soundlib_set_sample_type(CpuContext& context) {
    cdecl_handler<change_sample<set_format>>(context);
}
void soundlib_start_sample(CpuContext& context) {
    cdecl_handler<start_sample>(context);
}
void soundlib_end_sample(CpuContext& context) {
    cdecl_handler<end_sample>(context);
}
void soundlib_set_sample_rate(CpuContext& context) {
    cdecl_handler<change_sample<set_rate>>(context);
}
void soundlib_set_sample_volume(CpuContext& context) {
    cdecl_handler<change_sample<set_volume>>(context);
}
void soundlib_set_sample_pan(CpuContext& context) {
    cdecl_handler<change_sample<set_pan>>(context);
}
void soundlib_set_sample_loop_count(CpuContext& context) {
    cdecl_handler<change_sample<set_loop_count>>(context);
}
void soundlib_sample_status(CpuContext& context) {
    cdecl_handler<sample_status>(context);
}
void soundlib_set_digital_volume(CpuContext& context) {
    cdecl_handler<set_digital_volume>(context);
}
void soundlib_sample_buffer_ready(CpuContext& context) {
    cdecl_handler<sample_buffer_ready>(context);
}
void soundlib_load_sample_buffer(CpuContext& context) {
    cdecl_handler<load_sample_buffer>(context);
}
void soundlib_sample_position(CpuContext& context) {
    cdecl_handler<sample_position>(context);
}
void soundlib_set_sample_end_callback(CpuContext& context) {
    cdecl_handler<set_sample_end_callback>(context);
}
void soundlib_install_midi_driver(CpuContext& context) {
    cdecl_handler<install_midi_driver>(context);
}
void soundlib_allocate_sequence(CpuContext& context) {
    cdecl_handler<allocate_sequence>(context);
}
void soundlib_release_sequence(CpuContext& context) {
    cdecl_handler<release_sequence>(context);
}
void soundlib_init_sequence(CpuContext& context) {
    cdecl_handler<init_sequence>(context);
}
void soundlib_start_sequence(CpuContext& context) {
    cdecl_handler<start_sequence>(context);
}
void soundlib_stop_sequence(CpuContext& context) {
    cdecl_handler<stop_sequence>(context);
}
void soundlib_end_sequence(CpuContext& context) {
    cdecl_handler<end_sequence>(context);
}
void soundlib_set_sequence_volume(CpuContext& context) {
    cdecl_handler<set_sequence_volume>(context);
}
void soundlib_sequence_status(CpuContext& context) {
    cdecl_handler<sequence_status>(context);
}
void soundlib_set_midi_volume(CpuContext& context) {
    cdecl_handler<set_midi_volume>(context);
}
void soundlib_query_three(CpuContext& context) {
    cdecl_handler<query_three>(context);
}
void soundlib_branch_sequence(CpuContext& context) {
    cdecl_handler<branch_sequence>(context);
}
void soundlib_set_sequence_callback(CpuContext& context) {
    cdecl_handler<set_sequence_callback>(context);
}

} // namespace recomp
