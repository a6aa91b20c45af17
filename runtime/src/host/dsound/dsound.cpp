/*
 * Gives the guest DirectSound objects and mixes their sound in software. DirectSoundCreate builds
 * both vtables and opens the output on its first call; after that the guest's method calls only
 * read or change records in the host's audio state, keyed by the guest address of the buffer
 * object. The samples themselves lie in guest memory, where the guest writes them through the
 * pointers from lock. mix_sound_buffers later reads them from there, moves each playing position
 * on and stops a buffer that has run out.
 */
#include "host/dsound/dsound.h"

#include "host/audio/mixer.h"
#include "host/audio/saturate.h"
#include "host/mod/com.h"
#include "host/mod/handler.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"

#include <algorithm>
#include <cmath>

namespace recomp {

namespace {

constexpr uint32_t ds_ok = 0;
constexpr uint32_t primary_buffer_flag = 0x1; // DSBCAPS_PRIMARYBUFFER
constexpr uint32_t play_looping_flag = 0x1;   // DSBPLAY_LOOPING
constexpr uint32_t status_playing = 0x1;      // DSBSTATUS_PLAYING
constexpr uint32_t status_looping = 0x4;      // DSBSTATUS_LOOPING

// Indexing adds a zeroed record when the object has none, so a method called after the last
// release works on a fresh, stopped buffer instead of failing.
SoundBufferState& buffer_of(CpuContext& context, uint32_t object) {
    return context.host->audio.sound_buffers[object];
}

uint32_t add_ref_direct_sound(CpuContext&, uint32_t) {
    return 1;
}

uint32_t release_direct_sound(CpuContext&, uint32_t) {
    return 0;
}

uint32_t create_sound_buffer(CpuContext& context, uint32_t, uint32_t description, uint32_t out,
                             uint32_t) {
    // The offsets follow DSBUFFERDESC: flags at 4, size in bytes at 8, pointer to the wave format
    // at 16. Within WAVEFORMATEX the channels are at 2, the rate at 4 and the bits per sample at
    // 14.
    uint32_t flags = read_u32(context, description + 4);
    uint32_t bytes = read_u32(context, description + 8);
    uint32_t format = read_u32(context, description + 16);
    uint32_t channels = 2;
    uint32_t rate = 22050;
    uint32_t bits = 16;
    // Without a format the defaults above stand: 16-bit stereo at 22050 frames a second.
    if (format != 0) {
        channels = read_u16(context, format + 2);
        rate = read_u32(context, format + 4);
        bits = read_u16(context, format + 14);
    }
    uint32_t data = 0;
    // A primary buffer gets no sample memory. Its data address stays 0, which is what keeps it out
    // of the mix.
    if (!(flags & primary_buffer_flag)) {
        data = guest_alloc(context, std::max<uint32_t>(bytes, 1));
        // Silence is the middle of the range: 0x80 for unsigned 8-bit samples, 0 for signed 16-bit
        // ones.
        fill_guest(context, data, bits == 8 ? 0x80 : 0, bytes);
    }
    AudioState& audio = context.host->audio;
    uint32_t object = new_com_object(context, audio.sound_buffer_vtable);
    audio.sound_buffers[object] = SoundBufferState{
        .frequency = static_cast<double>(rate),
        .data = data,
        .length = bytes,
        .channels = channels,
        .bits = bits,
        .references = 1,
    };
    write_u32(context, out, object);
    return ds_ok;
}

uint32_t set_cooperative_level(CpuContext&, uint32_t, uint32_t, uint32_t) {
    return ds_ok;
}

uint32_t add_ref_buffer(CpuContext& context, uint32_t object) {
    SoundBufferState& buffer = buffer_of(context, object);
    return ++buffer.references;
}

uint32_t release_buffer(CpuContext& context, uint32_t object) {
    auto& buffers = context.host->audio.sound_buffers;
    SoundBufferState& buffer = buffers[object];
    // A count of 0, from a record just added by the lookup above, is treated like the last
    // reference and erased too.
    uint32_t before = buffer.references;
    // The guest object and its data stay allocated: the game may still hold the pointers.
    if (before <= 1) {
        buffers.erase(object);
        return 0;
    }
    buffer.references = before - 1;
    return buffer.references;
}

uint32_t get_current_position(CpuContext& context, uint32_t object, uint32_t play, uint32_t write) {
    // Both cursors get the same value, since the mixer keeps a single position. The guest may pass
    // 0 for the one it does not want.
    uint32_t position = saturating_cast<uint32_t>(buffer_of(context, object).position);
    if (play != 0)
        write_u32(context, play, position);
    if (write != 0)
        write_u32(context, write, position);
    return ds_ok;
}

uint32_t get_volume(CpuContext& context, uint32_t object, uint32_t out) {
    // The volume goes out as a signed number in two's complement: -600 is stored as 0xFFFFFDA8.
    write_u32(context, out,
              static_cast<uint32_t>(saturating_cast<int32_t>(buffer_of(context, object).volume)));
    return ds_ok;
}

uint32_t get_pan(CpuContext& context, uint32_t object, uint32_t out) {
    write_u32(context, out,
              static_cast<uint32_t>(saturating_cast<int32_t>(buffer_of(context, object).pan)));
    return ds_ok;
}

uint32_t get_frequency(CpuContext& context, uint32_t object, uint32_t out) {
    write_u32(context, out, saturating_cast<uint32_t>(buffer_of(context, object).frequency));
    return ds_ok;
}

uint32_t get_status(CpuContext& context, uint32_t object, uint32_t out) {
    const SoundBufferState& buffer = buffer_of(context, object);
    uint32_t status = 0;
    // Looping is reported only together with playing; a stopped buffer answers 0 even if it last
    // played in a loop.
    if (buffer.playing)
        status = status_playing | (buffer.looping ? status_looping : 0);
    write_u32(context, out, status);
    return ds_ok;
}

// The flags are not read: neither locking from the write cursor nor the whole buffer is offered.
uint32_t lock(CpuContext& context, uint32_t object, uint32_t offset, uint32_t bytes,
              uint32_t pointer1, uint32_t count1, uint32_t pointer2, uint32_t count2, uint32_t) {
    const SoundBufferState& buffer = buffer_of(context, object);
    // The offset wraps into the buffer, and the divisor of at least 1 keeps an empty buffer from
    // dividing by zero. With a length of 1000, offset 900 and 300 bytes wanted, the first part is
    // 100 bytes at 900 and the second 200 bytes at the start of the data.
    uint32_t start = offset % std::max<uint32_t>(buffer.length, 1);
    uint32_t to_end = buffer.length - start;
    uint32_t wanted = std::min(buffer.length, bytes);
    uint32_t first = std::min(to_end, wanted);
    write_u32(context, pointer1, buffer.data + start);
    write_u32(context, count1, first);
    // A lock that runs past the end goes on at the start of the buffer.
    if (pointer2 != 0)
        write_u32(context, pointer2, to_end < wanted ? buffer.data : 0);
    if (count2 != 0)
        write_u32(context, count2, wanted - first);
    return ds_ok;
}

// The position is left alone, so a stopped buffer goes on from where it was, and a call on a
// playing one changes only whether it loops.
uint32_t play(CpuContext& context, uint32_t object, uint32_t, uint32_t, uint32_t flags) {
    SoundBufferState& buffer = buffer_of(context, object);
    buffer.playing = true;
    buffer.looping = (flags & play_looping_flag) != 0;
    return ds_ok;
}

uint32_t set_current_position(CpuContext& context, uint32_t object, uint32_t position) {
    buffer_of(context, object).position = position;
    return ds_ok;
}

uint32_t set_volume(CpuContext& context, uint32_t object, int32_t volume) {
    buffer_of(context, object).volume = volume;
    return ds_ok;
}

uint32_t set_pan(CpuContext& context, uint32_t object, int32_t pan) {
    buffer_of(context, object).pan = pan;
    return ds_ok;
}

uint32_t set_frequency(CpuContext& context, uint32_t object, uint32_t frequency) {
    SoundBufferState& buffer = buffer_of(context, object);
    if (frequency != 0)
        buffer.frequency = frequency;
    return ds_ok;
}

uint32_t stop(CpuContext& context, uint32_t object) {
    buffer_of(context, object).playing = false;
    return ds_ok;
}

// There is nothing to copy back: lock handed out addresses inside the very data that the mixer
// reads.
uint32_t unlock(CpuContext& context, uint32_t object, uint32_t, uint32_t, uint32_t, uint32_t) {
    buffer_of(context, object);
    return ds_ok;
}

uint32_t restore(CpuContext& context, uint32_t object) {
    buffer_of(context, object);
    return ds_ok;
}

// Makes a vtable entry from a method's index. The byte offset is four times the index, so
// slot<lock>(11) lands at 44, and the argument words come from the signature of Fn, so the count
// cannot drift from the handler.
template <auto Fn>
constexpr ComSlot slot(uint32_t index) {
    using Sig = handler_detail::Signature<decltype(Fn)>;
    return ComSlot{4 * index, Sig::arg_words, stdcall_handler<Fn>};
}

// The indices are places in the public interface's method order, with QueryInterface at 0. They
// must not be renumbered to close the gaps, because the guest calls by position.
constexpr ComSlot direct_sound_slots[] = {
    slot<add_ref_direct_sound>(1),
    slot<release_direct_sound>(2),
    slot<create_sound_buffer>(3),
    slot<set_cooperative_level>(6),
};

constexpr ComSlot sound_buffer_slots[] = {
    slot<add_ref_buffer>(1),
    slot<release_buffer>(2),
    slot<get_current_position>(4),
    slot<get_volume>(6),
    slot<get_pan>(7),
    slot<get_frequency>(8),
    slot<get_status>(9),
    slot<lock>(11),
    slot<play>(12),
    slot<set_current_position>(13),
    slot<set_volume>(15),
    slot<set_pan>(16),
    slot<set_frequency>(17),
    slot<stop>(18),
    slot<unlock>(19),
    slot<restore>(20),
};

// One sample of a buffer as a float in [-1, 1]; 0 when any of its bytes lies past the data.
float read_sample(CpuContext& context, const SoundBufferState& buffer, uint64_t offset,
                  bool eight_bit) {
    // 64 bits: the byte offset of a sample passes 2^32 for frame indices the guest can reach.
    uint64_t width = eight_bit ? 1 : 2;
    if (offset + width > buffer.length)
        return 0.0f;
    uint32_t address = buffer.data + static_cast<uint32_t>(offset);
    // Unsigned samples are centred on 128: 0 becomes -1, 128 becomes 0 and 255 about 0.992.
    if (eight_bit)
        return (static_cast<float>(read_u8(context, address)) - 128.0f) / 128.0f;
    return static_cast<float>(static_cast<int16_t>(read_u16(context, address))) / 32768.0f;
}

// Adds one buffer to the interleaved stereo mix, picking one source frame for each output frame
// without interpolating. Returns the largest first-channel magnitude before gain.
float mix_buffer(CpuContext& context, SoundBufferState& buffer, std::span<float> mix) {
    // Volume is in hundredths of a decibel, hence 2000 for the usual 20: -600 gives a gain of
    // about 0.5. Values below -10000 count as -10000.
    double gain = std::pow(10.0, std::max(buffer.volume, -10000.0) / 2000.0);
    // Pan only weakens the far side. A pan of 1000 scales the left by about 0.316 and leaves the
    // right at the plain volume gain.
    auto left_gain = static_cast<float>(gain * std::pow(10.0, -std::max(buffer.pan, 0.0) / 2000.0));
    auto right_gain = static_cast<float>(gain * std::pow(10.0, std::min(buffer.pan, 0.0) / 2000.0));
    uint32_t frame_bytes = static_cast<uint32_t>((uint64_t{buffer.channels} * buffer.bits) / 8);
    // A record with no channels or bits would give 0 here, and the divisions below need a divisor.
    if (frame_bytes == 0)
        frame_bytes = 1;
    uint32_t sample_bytes = buffer.bits / 8;
    bool eight_bit = sample_bytes == 1;
    bool stereo16 = sample_bytes == 2 && buffer.channels == 2;
    // The record keeps the position in bytes, while the loop counts in frames: with 4-byte frames,
    // byte 6 is frame 1.5.
    double p = buffer.position / frame_bytes;
    double length = static_cast<double>(buffer.length) / frame_bytes;
    // Source frames per output frame; a buffer at half the mix rate advances by 0.5 and so uses
    // each frame about twice.
    double step = buffer.frequency / mix_rate;
    float peak = 0.0f;
    std::size_t frames = mix.size() / 2;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (length <= p) {
            // A buffer that plays once stops here, rewound to its start, and the rest of the mix
            // stays untouched.
            if (!buffer.looping) {
                buffer.playing = false;
                p = 0.0;
                break;
            }
            // Subtracting the length instead of going to 0 keeps the fraction, so a loop does not
            // drift: 1000.5 in a buffer of 1000 frames becomes 0.5.
            p -= length;
        }
        uint64_t i = saturating_cast<uint32_t>(p);
        uint64_t first_offset = uint64_t{sample_bytes} * (uint64_t{buffer.channels} * i);
        float first = 0.0f;
        float second = 0.0f;
        // The whole frame must lie inside the data. In a 6-byte buffer, frame 1 starts at 4 and
        // fails this test; the branch below then reads its first sample and takes 0 for the
        // second.
        if (stereo16 && first_offset + 4 <= buffer.length) {
            // The common frame, both samples in one read.
            uint32_t both = read_u32(context, buffer.data + static_cast<uint32_t>(first_offset));
            first = static_cast<float>(static_cast<int16_t>(both & 0xFFFF)) / 32768.0f;
            second = static_cast<float>(static_cast<int16_t>(both >> 16)) / 32768.0f;
        } else {
            first = read_sample(context, buffer, first_offset, eight_bit);
            // Mono goes to both sides. With more than two channels, only the first two are heard.
            second = first;
            if (buffer.channels > 1)
                second = read_sample(context, buffer, first_offset + sample_bytes, eight_bit);
        }
        // Added, not assigned, because other buffers may already be in the mix; the sum is not
        // clamped here.
        mix[2 * frame] += first * left_gain;
        mix[2 * frame + 1] += second * right_gain;
        peak = std::max(peak, std::fabs(first));
        p += step;
    }
    buffer.position = p * frame_bytes;
    return peak;
}

} // namespace

void DirectSoundCreate(CpuContext& context) {
    uint32_t out = handler_arg(context, 1);
    AudioState& audio = context.host->audio;
    // A zero vtable address marks the first call. The buffer vtable is built in the same step,
    // before the guest has an object through which to create a buffer, and later calls share both
    // vtables and the open output.
    if (audio.direct_sound_vtable == 0) {
        audio.direct_sound_vtable =
            build_com_interface(context, "IDirectSound", 11, direct_sound_slots);
        audio.sound_buffer_vtable =
            build_com_interface(context, "IDirectSoundBuffer", 21, sound_buffer_slots);
        open_audio_output(*context.host);
    }
    write_u32(context, out, new_com_object(context, audio.direct_sound_vtable));
    stdcall_return(context, 3, ds_ok);
}

float mix_sound_buffers(CpuContext& context, std::span<float> mix) {
    float peak = 0.0f;
    // Mixing may clear a buffer's playing flag but never adds or erases a record, so the loop over
    // the container stays valid.
    for (auto& [object, buffer] : context.host->audio.sound_buffers) {
        if (buffer.playing && buffer.data != 0)
            peak = std::max(peak, mix_buffer(context, buffer, mix));
    }
    return peak;
}

} // namespace recomp
