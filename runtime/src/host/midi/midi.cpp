/*
 * Plays the guest's winmm MIDI stream in software: the guest's calls change one MidiStreamState,
 * and the mixer turns its queue into sound. stream_out queues the addresses of MIDIHDRs,
 * render_midi_stream walks their events in step with the frames it renders, and play_event passes
 * the notes to the synthesiser. Queued events play only once the stream has been opened and
 * restarted. Callbacks are gathered in pending_callbacks and reach the guest in
 * deliver_midi_callbacks, so no guest callback runs in the middle of rendering.
 */
#include "host/midi/midi.h"

#include "cpu/memory.h"
#include "host/mod/call_guest.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/user32/window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace recomp {

namespace {

constexpr uint32_t mmsyserr_allocated = 4;
constexpr uint32_t mmsyserr_invalhandle = 5;
constexpr uint32_t midierr_stillplaying = 65;

constexpr uint32_t mhdr_done = 1;
constexpr uint32_t mhdr_prepared = 2;
constexpr uint32_t mhdr_inqueue = 4;
constexpr uint32_t mhdr_isstrm = 8;

// Byte offsets in the guest's 32-bit MIDIHDR: the data pointer, the bytes recorded, the flags, and
// the place of the event that asked for a position callback.
constexpr uint32_t header_data = 0;
constexpr uint32_t header_recorded = 8;
constexpr uint32_t header_flags = 16;
constexpr uint32_t header_offset = 28;

// An event starts with three 32-bit words: the ticks to wait, a stream id that isn't read here,
// and the event word. A long event's data follows them.
constexpr uint32_t event_size = 12;
constexpr uint32_t mevt_f_callback = 0x40000000;
constexpr uint32_t mevt_f_long = 0x80000000;
constexpr uint32_t mevt_shortmsg = 0;
constexpr uint32_t mevt_tempo = 1;

constexpr uint32_t midiprop_timediv = 1;
constexpr uint32_t midiprop_tempo = 2;
constexpr uint32_t midiprop_set = 0x80000000;

constexpr float stream_gain = 1.5f;

MidiStreamState& stream_state(CpuContext& context) {
    return context.host->audio.midi;
}

bool is_open_stream(const MidiStreamState& stream, uint32_t handle) {
    return stream.open && stream.handle == handle;
}

// Kind, target and handle are copied now, so a close or a new open before delivery doesn't
// redirect a callback that is already queued.
void queue_callback(MidiStreamState& stream, uint32_t message, uint32_t header) {
    stream.pending_callbacks.push_back(
        {stream.callback_kind, stream.callback, stream.handle, message, header});
}

// The flags are settled before the callback is queued, so the guest finds the header done and out
// of the queue when mom_done arrives. Other bits, such as mhdr_prepared, are kept.
void mark_done(CpuContext& context, MidiStreamState& stream, uint32_t header) {
    uint32_t flags = read_u32(context, header + header_flags);
    write_u32(context, header + header_flags, (flags & ~(mhdr_done | mhdr_inqueue)) | mhdr_done);
    queue_callback(stream, mom_done, header);
}

// One device is reported even when no synthesiser can be made; the stream then runs silently but
// in time.
uint32_t get_num_devs(CpuContext&) {
    return 1;
}

uint32_t get_dev_caps(CpuContext& context, uint32_t, uint32_t caps, uint32_t size) {
    // Zero-filled, so the name at byte 8 is terminated. A guest buffer smaller than 52 bytes gets
    // just the first `size` bytes.
    std::array<uint8_t, 52> record{};
    std::memcpy(record.data() + 8, "SoundFont Synthesizer", 21);
    auto put16 = [&](std::size_t at, uint16_t value) {
        record[at] = static_cast<uint8_t>(value);
        record[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    put16(40, 7); // a software synthesiser
    // 64 voices, the polyphony the synthesiser is set up with, then 64 notes and a mask with all
    // 16 channels.
    put16(42, 64);
    put16(44, 64);
    put16(46, 0xFFFF);
    put16(48, 11); // volume, separate left and right volume, stream
    copy_to_guest(context, caps, std::span(record).first(std::min<uint32_t>(size, 52)));
    return 0;
}

uint32_t stream_open(CpuContext& context, uint32_t handle_out, uint32_t, uint32_t,
                     uint32_t callback, uint32_t instance, uint32_t flags) {
    MidiStreamState& stream = stream_state(context);
    if (stream.open)
        return mmsyserr_allocated;
    // This may still be null afterwards, so every use of the synthesiser tests it first.
    if (!stream.synth)
        stream.synth = new_synthesizer();
    uint32_t handle = take_handle(*context.host);
    write_u32(context, handle_out, handle);
    stream.open = true;
    stream.handle = handle;
    stream.callback = callback;
    stream.instance = instance;
    stream.callback_kind = flags & 0x70000;
    // 96 ticks to the quarter note and 500000 microseconds per quarter note, which is 120 quarter
    // notes a minute, until a property or a tempo event changes them.
    stream.time_division = 96;
    stream.tempo = 500000;
    stream.queue.clear();
    stream.offset = 0;
    stream.waiting = false;
    stream.running = false;
    return 0;
}

uint32_t stream_close(CpuContext& context, uint32_t handle) {
    MidiStreamState& stream = stream_state(context);
    if (!is_open_stream(stream, handle))
        return mmsyserr_invalhandle;
    // Headers still in the queue belong to the playback, so the guest has to stop the stream or
    // let it play out before it can close it.
    if (!stream.queue.empty())
        return midierr_stillplaying;
    stream.open = false;
    if (stream.synth)
        stream.synth->reset();
    return 0;
}

uint32_t stream_property(CpuContext& context, uint32_t handle, uint32_t data, uint32_t flags) {
    MidiStreamState& stream = stream_state(context);
    if (!is_open_stream(stream, handle))
        return mmsyserr_invalhandle;
    // With both property bits set the time division wins; with neither, the call succeeds and
    // touches nothing.
    uint32_t* property = (flags & midiprop_timediv) ? &stream.time_division
                         : (flags & midiprop_tempo) ? &stream.tempo
                                                    : nullptr;
    if (!property)
        return 0;
    // The value follows the structure's leading size word. Zero is raised to 1, since the division
    // is a divisor and a zero tempo would make every wait vanish.
    if (flags & midiprop_set)
        *property = std::max<uint32_t>(read_u32(context, data + 4), 1);
    else
        write_u32(context, data + 4, *property);
    return 0;
}

uint32_t stream_out(CpuContext& context, uint32_t handle, uint32_t header, uint32_t) {
    uint32_t flags = read_u32(context, header + header_flags);
    write_u32(context, header + header_flags,
              (flags & ~(mhdr_done | mhdr_inqueue | mhdr_isstrm)) | mhdr_inqueue | mhdr_isstrm);
    MidiStreamState& stream = stream_state(context);
    if (!is_open_stream(stream, handle))
        return mmsyserr_invalhandle;
    stream.queue.push_back(header);
    return 0;
}

uint32_t stream_restart(CpuContext& context, uint32_t handle) {
    MidiStreamState& stream = stream_state(context);
    if (!is_open_stream(stream, handle))
        return mmsyserr_invalhandle;
    stream.running = true;
    return 0;
}

uint32_t stream_pause(CpuContext& context, uint32_t handle) {
    MidiStreamState& stream = stream_state(context);
    if (!is_open_stream(stream, handle))
        return mmsyserr_invalhandle;
    // The queue, the offset and ticks_left stay as they are, so a restart goes on inside the wait
    // that was cut short.
    stream.running = false;
    if (stream.synth)
        stream.synth->all_notes_off(Synthesizer::Release::WithRelease);
    return 0;
}

enum class ResetControllers { No, Yes };

uint32_t stop_stream(CpuContext& context, uint32_t handle, ResetControllers reset) {
    MidiStreamState& stream = stream_state(context);
    if (!is_open_stream(stream, handle))
        return mmsyserr_invalhandle;
    // Unplayed headers are also returned as done, oldest first.
    for (uint32_t header : stream.queue)
        mark_done(context, stream, header);
    stream.queue.clear();
    stream.offset = 0;
    stream.waiting = false;
    stream.running = false;
    if (stream.synth) {
        stream.synth->all_notes_off(Synthesizer::Release::Immediate);
        if (reset == ResetControllers::Yes)
            for (uint8_t channel = 0; channel < 16; ++channel)
                stream.synth->reset_all_controllers(channel);
    }
    // Delivered last, when the stream is already empty and halted: a callback may queue headers or
    // restart the stream, and clearing after it would throw that away.
    deliver_midi_callbacks(context);
    return 0;
}

uint32_t stream_stop(CpuContext& context, uint32_t handle) {
    return stop_stream(context, handle, ResetControllers::No);
}

uint32_t out_reset(CpuContext& context, uint32_t handle) {
    return stop_stream(context, handle, ResetControllers::Yes);
}

uint32_t prepare_header(CpuContext& context, uint32_t, uint32_t header, uint32_t) {
    write_u32(context, header + header_flags,
              read_u32(context, header + header_flags) | mhdr_prepared);
    return 0;
}

uint32_t unprepare_header(CpuContext& context, uint32_t, uint32_t header, uint32_t) {
    write_u32(context, header + header_flags,
              read_u32(context, header + header_flags) & ~mhdr_prepared);
    return 0;
}

uint32_t set_volume(CpuContext& context, uint32_t, uint32_t volume) {
    stream_state(context).volume = std::pair{static_cast<float>(volume & 0xFFFF) / 65535.0f,
                                             static_cast<float>(volume >> 16) / 65535.0f};
    return 0;
}

uint32_t get_volume(CpuContext& context, uint32_t, uint32_t out) {
    auto [left, right] = stream_state(context).volume.value_or(std::pair{1.0f, 1.0f});
    auto word = [](float gain) { return static_cast<uint32_t>(gain * 65535.0f) & 0xFFFF; };
    write_u32(context, out, word(left) | word(right) << 16);
    return 0;
}

// Plays the due front event and moves past it.
void play_event(CpuContext& context, MidiStreamState& stream, uint32_t header, uint32_t event) {
    uint32_t what = read_u32(context, event + 8);
    // The mask drops the long and callback flags from the type. 0x0107A120 is thus type 1, a
    // tempo, with parameter 500000.
    uint32_t type = (what >> 24) & 0x3F;
    uint32_t parameter = what & 0xFFFFFF;
    bool is_long = (what & mevt_f_long) != 0;
    if (!is_long && type == mevt_tempo)
        stream.tempo = std::max<uint32_t>(parameter, 1);
    // The message is packed from the low byte up: 0x00643C90 is command 0x90 on channel 0 with
    // data 60 and 100.
    if (!is_long && type == mevt_shortmsg && stream.synth)
        stream.synth->channel_message(what & 0x0F, what & 0xF0, (what >> 8) & 0x7F,
                                      (what >> 16) & 0x7F);
    if (what & mevt_f_callback) {
        // Written before the offset moves on, so the guest sees where this event starts, not the
        // next one.
        write_u32(context, header + header_offset, static_cast<uint32_t>(stream.offset));
        queue_callback(stream, mom_positioncb, header);
    }
    // Computed in 64 bits: a long event near 4 GiB must finish its header, not wrap to the start.
    uint64_t length = event_size;
    // Long data is padded to a multiple of four: 5 bytes take 8, so the next event lies 12 + 8 =
    // 20 bytes further on.
    if (is_long)
        length += (uint64_t{parameter} + 3) & ~uint64_t{3};
    stream.offset += length;
    stream.waiting = false;
}

} // namespace

void midiOutGetNumDevs(CpuContext& context) {
    stdcall_handler<get_num_devs>(context);
}
void midiOutGetDevCapsA(CpuContext& context) {
    stdcall_handler<get_dev_caps>(context);
}
void midiStreamOpen(CpuContext& context) {
    stdcall_handler<stream_open>(context);
}
void midiStreamProperty(CpuContext& context) {
    stdcall_handler<stream_property>(context);
}
void midiStreamOut(CpuContext& context) {
    stdcall_handler<stream_out>(context);
}
void midiStreamRestart(CpuContext& context) {
    stdcall_handler<stream_restart>(context);
}
void midiStreamPause(CpuContext& context) {
    stdcall_handler<stream_pause>(context);
}
void midiStreamStop(CpuContext& context) {
    stdcall_handler<stream_stop>(context);
}
void midiStreamClose(CpuContext& context) {
    stdcall_handler<stream_close>(context);
}
void midiOutGetVolume(CpuContext& context) {
    stdcall_handler<get_volume>(context);
}
void midiOutSetVolume(CpuContext& context) {
    stdcall_handler<set_volume>(context);
}
void midiOutPrepareHeader(CpuContext& context) {
    stdcall_handler<prepare_header>(context);
}
void midiOutUnprepareHeader(CpuContext& context) {
    stdcall_handler<unprepare_header>(context);
}
void midiOutReset(CpuContext& context) {
    stdcall_handler<out_reset>(context);
}

float render_midi_stream(CpuContext& context, std::span<float> mix) {
    MidiStreamState& stream = stream_state(context);
    if (!stream.open)
        return 0.0f;
    std::size_t n = mix.size() / 2;
    stream.left.assign(n, 0.0f);
    stream.right.assign(n, 0.0f);
    std::size_t done = 0;
    // `done` advances without a synthesiser too, so headers finish and callbacks fall due on time
    // in silence.
    auto render = [&](std::size_t count) {
        if (stream.synth)
            stream.synth->render(count, stream.left.data() + done, stream.right.data() + done);
        done += count;
    };
    while (done < n) {
        // With nothing to play the rest of the tick is still rendered, so that released notes and
        // reverb can fade out.
        if (!stream.running || stream.queue.empty()) {
            render(n - done);
            break;
        }
        uint32_t header = stream.queue.front();
        // Fewer than 12 bytes left can't hold an event: with 20 recorded and offset 12, 20 < 24
        // ends the header. The next one starts at the same frame.
        if (uint64_t{read_u32(context, header + header_recorded)} < stream.offset + event_size) {
            mark_done(context, stream, header);
            stream.queue.pop_front();
            stream.offset = 0;
            stream.waiting = false;
            continue;
        }
        uint32_t event =
            read_u32(context, header + header_data) + static_cast<uint32_t>(stream.offset);
        // The wait is read once per event; rereading it on the next tick would start the wait
        // again.
        if (!stream.waiting)
            stream.ticks_left = read_u32(context, event);
        // Frames per tick: 500000 / 1e6 / 96 * 44100 = 229.6875 at the defaults. The 44100 must
        // match the synthesiser's sample rate.
        double per_tick = static_cast<double>(stream.tempo) / 1e6 /
                          std::max<uint32_t>(stream.time_division, 1) * 44100.0;
        if (per_tick * stream.ticks_left < 0.5) {
            play_event(context, stream, header, event);
            continue;
        }
        // At least one frame, since waits under half a frame were played above, so the loop moves
        // on. With 128 frames left, a one-tick wait renders 128 now and keeps about 0.4427 ticks,
        // which is 102 frames in the next tick: 230 in all.
        auto count = static_cast<std::size_t>(std::min<double>(
            frames_to_wait(per_tick * stream.ticks_left), static_cast<double>(n - done)));
        render(count);
        // Kept in ticks, not frames, so a tempo change during the wait rescales what is left.
        // Rounding up can overshoot, hence the floor at zero.
        stream.ticks_left =
            std::max(stream.ticks_left - static_cast<double>(count) / per_tick, 0.0);
        stream.waiting = true;
    }
    if (!stream.synth)
        return 0.0f;
    auto [gain_left, gain_right] = stream.volume.value_or(std::pair{1.0f, 1.0f});
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        float left = stream.left[i] * stream_gain * gain_left;
        float right = stream.right[i] * stream_gain * gain_right;
        mix[2 * i] += left;
        mix[2 * i + 1] += right;
        // The peak is that of the music alone, after both gains, not of the whole mix.
        peak = std::max({peak, std::fabs(left), std::fabs(right)});
    }
    return peak;
}

void deliver_midi_callbacks(CpuContext& context) {
    HostState& host = *context.host;
    // The list is taken out first, because a callback may queue more; those go into the fresh list
    // and don't disturb this loop.
    std::vector<MidiCallback> pending = std::exchange(host.audio.midi.pending_callbacks, {});
    for (const MidiCallback& callback : pending) {
        if (callback.target == 0)
            continue;
        if (callback.kind == callback_window) {
            queue_message(host, callback.message, callback.stream, callback.header);
        } else if (callback.kind == callback_function) {
            // Read at delivery: a callback before this one may have closed the stream.
            const MidiStreamState& stream = host.audio.midi;
            uint32_t instance = stream.open ? stream.instance : 0;
            // The guest's stack pointer is put back after each callback, so whatever the callback
            // leaves on the stack doesn't shift it for the code that follows.
            uint32_t esp = context.esp;
            call_guest(context, callback.target,
                       {callback.stream, callback.message, instance, callback.header, 0});
            context.esp = esp;
        }
    }
}

} // namespace recomp
