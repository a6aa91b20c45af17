/*
 * Drives the winmm MIDI stream handlers as a guest program would and checks three results: the
 * calls the synthesiser received, the callbacks the guest got, and the header fields in guest
 * memory. A test opens a stream, lays events out in guest memory, queues their header and restarts
 * the stream. Nothing plays until ticks of 10 ms, 441 frames at 44100 Hz, run the mixer. Structure
 * offsets and flag values come from the compiled layout probe, so the handlers are measured
 * against the Windows headers and not against their own constants.
 */
#include "midi_fixture.h"

#include "cpu/translated.h"
#include "host/mod/handler.h"
#include "host/user32/window.h"

#include <array>
#include <fstream>
#include <map>

namespace recomp {
namespace {

using testing::AudioTest;
using testing::captured_stdout;
using testing::pushed;
using testing::RecordingSynth;
using testing::SynthCall;
using testing::SynthLog;

// The probe's values, in the order of midi_layout_probe.c.
enum Layout {
    hdr_data,
    hdr_recorded,
    hdr_flags,
    hdr_offset,
    evt_delta,
    evt_event,
    evt_parms,
    caps_size,
    caps_name,
    caps_technology,
    caps_voices,
    caps_notes,
    caps_channel_mask,
    caps_support,
    mod_swsynth,
    caps_support_bits,
    mom_done_value,
    mom_positioncb_value,
    mevt_f_callback,
    mevt_f_long,
    mevt_tempo,
    mevt_nop,
    mhdr_done,
    mhdr_prepared,
    mhdr_inqueue,
    mhdr_isstrm,
    callback_window_value,
    callback_function_value,
    midiprop_set,
    midiprop_timediv,
    midiprop_tempo,
    midierr_stillplaying,
    mmsyserr_allocated,
    mmsyserr_invalhandle,
};

// The file is read once, on the first call. A missing or short file makes at() throw, so the test
// fails instead of going on with a wrong offset. A new value has to be added at the same place in
// the enum and in the probe's array, as only the position links them.
uint32_t layout(Layout which) {
    static const std::vector<uint32_t> values = [] {
        std::vector<uint32_t> out;
        std::ifstream in(MIDI_LAYOUT_VALUES_FILE);
        for (uint32_t value; in >> value;)
            out.push_back(value);
        return out;
    }();
    return values.at(which);
}

// Packs a short message with the status in the low byte, then key, then a fixed velocity of 100:
// note_on(60) is 0x00643C90. The recording synthesiser logs that one as "90 0 60 100".
uint32_t note_on(uint32_t key, uint32_t channel = 0) {
    return 0x90 | channel | key << 8 | 100 << 16;
}
uint32_t note_off(uint32_t key) {
    return 0x80 | key << 8;
}
// The type goes in the top byte and the microseconds a quarter note in the 24 bits below, so a
// tempo of 0x1000000 or more would spill into the type.
uint32_t tempo_event(uint32_t tempo) {
    return layout(mevt_tempo) << 24 | tempo;
}

// The size of the parameters isn't worked out from the vector: the low bits of a long event must
// already give it in bytes. Five bytes take two words, since the data is padded to a multiple of
// four.
struct StreamEvent {
    uint32_t delta;
    uint32_t event;
    std::vector<uint32_t> parameters = {}; // the words of a long event
};

// What a guest callback function was called with.
struct Delivered {
    uint32_t stream, message, instance, header;
    bool operator==(const Delivered&) const = default;
};
// The guest function table takes a plain function here, so what it records and what it runs live
// outside the fixture. SetUp clears both, or one test's callbacks would show up in the next.
std::vector<Delivered> delivered;
std::function<void(CpuContext&)> during_callback;

constexpr uint32_t callback_address = 0x00405000;
constexpr uint32_t instance_value = 0x1234ABCD;

// On entry esp points at the return address, so the arguments start at esp + 4. The record is made
// before during_callback runs, which lets that hook tell from the size of the list which call it
// is in.
void guest_callback(CpuContext& ctx) {
    delivered.push_back({read_u32(ctx, ctx.esp + 4), read_u32(ctx, ctx.esp + 8),
                         read_u32(ctx, ctx.esp + 12), read_u32(ctx, ctx.esp + 16)});
    if (during_callback)
        during_callback(ctx);
    // Leaves rubbish in EAX, so a handler that calls back and then forgets to set its own answer
    // is caught.
    ctx.eax = 0xBADBAD;
    // Five arguments are removed, 20 bytes, though only the first four are recorded.
    ret_n(ctx, 20);
}

// Calls a host handler from inside guest code, as a translated CALL would.
uint32_t invoke(CpuContext& ctx, HostHandler handler, std::initializer_list<uint32_t> args) {
    for (auto it = std::rbegin(args); it != std::rend(args); ++it)
        push32(ctx, *it);
    push32(ctx, 0x00401234);
    handler(ctx);
    return ctx.eax;
}

class MidiStream : public AudioTest {
protected:
    static constexpr uint32_t handle_slot = 0x00310000;
    static constexpr uint32_t headers = 0x00320000;
    static constexpr uint32_t header_size = 64;
    // Each header has 0x1000 bytes for its events, enough for 341 events of 12 bytes before they
    // run into those of the next header.
    static constexpr uint32_t data = 0x00330000;

    // Some tests call this again for each case of a table, so it has to bring back a full starting
    // state and not rely on running once.
    void SetUp() override {
        AudioTest::SetUp();
        ctx().esp = 0x6FFF0000;
        ctx().functions.insert(callback_address, guest_callback);
        delivered.clear();
        during_callback = nullptr;
        // Covers the headers and the event data, which lie 0x10000 apart, so flags start at 0 and
        // words that queue doesn't write are 0.
        fill_guest(ctx(), headers, 0, 0x20000);
        log = std::make_shared<SynthLog>();
        // Put in place before a stream is opened, because midiStreamOpen makes a real synthesiser
        // when there is none.
        host->audio.midi.synth = std::make_unique<RecordingSynth>(log);
    }

    // Returns the handle that midiStreamOpen wrote to handle_slot; the call's own result is only
    // the error code. With the default arguments the callbacks reach guest_callback.
    uint32_t open(uint32_t flags = 0x30000, uint32_t callback = callback_address) {
        EXPECT_EQ(call(midiStreamOpen, {handle_slot, 0, 1, callback, instance_value, flags}), 0u);
        return read_u32(ctx(), handle_slot);
    }

    uint32_t header(int index) const { return headers + header_size * index; }

    // Writes a header's events and queues it.
    uint32_t queue(uint32_t stream, int index, const std::vector<StreamEvent>& events) {
        uint32_t h = header(index);
        uint32_t at = data + 0x1000 * index;
        write_u32(ctx(), h + layout(hdr_data), at);
        uint32_t length = 0;
        for (const StreamEvent& e : events) {
            // An event is 12 bytes: delta at 0, an unused word at 4 and the event at 8. The
            // parameters of a long event follow directly, so one with two words takes 20 bytes.
            write_u32(ctx(), at + length, e.delta);
            write_u32(ctx(), at + length + 8, e.event);
            length += 12;
            for (uint32_t word : e.parameters) {
                write_u32(ctx(), at + length, word);
                length += 4;
            }
        }
        // The recorded length, not a count of events, tells the stream where the header ends.
        write_u32(ctx(), h + layout(hdr_recorded), length);
        EXPECT_EQ(call(midiStreamOut, {stream, h, header_size}), 0u);
        return h;
    }

    // Runs the mixer in ticks of 441 frames until `frames` have been mixed.
    void run_frames(uint64_t frames) {
        // Whole ticks only, so the count is rounded up: 12000 frames take 28 ticks, which mix
        // 12348.
        for (uint64_t done = 0; done < frames; done += 441)
            tick_after(10 * ms);
    }

    std::shared_ptr<SynthLog> log;
};

// At 44100 Hz a quarter note of 500000 us is 22050 frames, and a 96th of it is 229.6875. One tick
// is thus expected at frame 230 and 33 ticks, 7579.6875 frames, at 7580. With tempo 0, 1000 ticks
// last less than half a frame and the note stays at frame 0.
TEST_F(MidiStream, EventsLandOnTheSampleTheirDeltaTimeGives) {
    struct Case {
        const char* name;
        std::vector<StreamEvent> events;
        std::vector<SynthCall> expected;
    };
    // In the last case the long event claims 5 bytes and occupies 8. A reader that stepped over 5
    // would take the following events from the wrong place, and the notes after it would not
    // match.
    const Case cases[] = {
        // With 96 ticks a quarter note at 500000 us a tick lasts 229.6875 frames.
        {"48 ticks are 11025 frames",
         {{0, note_on(60)}, {48, note_off(60)}},
         {{0, "90 0 60 100"}, {11025, "80 0 60 0"}}},
        {"32 ticks are 7350 frames, a part tick rounds up",
         {{1, note_on(60)}, {32, note_on(62)}},
         {{230, "90 0 60 100"}, {7580, "90 0 62 100"}}},
        {"delta 0 plays at the same sample",
         {{10, note_on(60)}, {0, note_on(64)}},
         {{2297, "90 0 60 100"}, {2297, "90 0 64 100"}}},
        {"tempo 0 counts as 1 microsecond a quarter note",
         {{0, tempo_event(0)}, {1000, note_on(60)}},
         {{0, "90 0 60 100"}}},
        {"a tempo change times the waits after it",
         {{0, tempo_event(250000)}, {48, note_on(60)}},
         {{5513, "90 0 60 100"}}},
        {"nop, long and other types send nothing, and the long event is skipped whole",
         {{0, layout(mevt_nop) << 24 | note_on(61)},
          {0, layout(mevt_f_long) | 5, {0x11111111, 0x22222222}},
          {0, 0x05000000 | note_on(62)},
          {0, note_on(63, 9)},
          {0, 0xF0 | 0x7F7F00}},
         {{0, "90 9 63 100"}, {0, "F0 0 127 127"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log and synthesiser for the case, since the whole list of calls is compared and
        // frames are counted from 0.
        SetUp();
        uint32_t stream = open();
        queue(stream, 0, c.events);
        ASSERT_EQ(call(midiStreamRestart, {stream}), 0u);
        // Goes past frame 11025, the latest event in the table that is expected to sound.
        run_frames(12000);
        EXPECT_EQ(log->calls, c.expected);
        // One done callback for the header, however many events it held.
        EXPECT_EQ(delivered,
                  (std::vector<Delivered>{{stream, mom_done, instance_value, header(0)}}));
    }
}

TEST_F(MidiStream, CallbacksOfOneTickArriveAtItsEndInOrder) {
    uint32_t stream = open();
    // A value the stream has to overwrite: the marked event lies at offset 0, and a field that
    // started as 0 would prove nothing.
    write_u32(ctx(), header(0) + layout(hdr_offset), 0xEEEE);
    // The callback flag is set on top of an ordinary note, which asks for a position callback when
    // that event is reached.
    uint32_t h = queue(stream, 0, {{0, layout(mevt_f_callback) | note_on(60)}});
    EXPECT_EQ(read_u32(ctx(), h + layout(hdr_flags)), layout(mhdr_inqueue) | layout(mhdr_isstrm));
    call(midiStreamRestart, {stream});
    tick_after(10 * ms);
    EXPECT_EQ(delivered, (std::vector<Delivered>{{stream, mom_positioncb, instance_value, h},
                                                 {stream, mom_done, instance_value, h}}));
    EXPECT_EQ(read_u32(ctx(), h + layout(hdr_offset)), 0u);
    // Coming back swaps the in-queue bit for the done bit, and the stream bit stays.
    EXPECT_EQ(read_u32(ctx(), h + layout(hdr_flags)), layout(mhdr_done) | layout(mhdr_isstrm));
}

TEST_F(MidiStream, AFunctionCallbackCanQueueTheNextHeader) {
    uint32_t stream = open();
    queue(stream, 0, {{0, note_on(60)}});
    // Runs inside the tick that ended the first header. Without the size check the second header's
    // callback would queue that header again, and so on without end.
    during_callback = [&](CpuContext& c) {
        if (delivered.size() == 1)
            queue(stream, 1, {{48, note_on(62)}});
    };
    call(midiStreamRestart, {stream});
    // 30 ticks are 13230 frames, enough for the second header's note at 11466.
    run_frames(441 * 30);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].header, header(1));
    // The second header started at the next tick, 441 frames on.
    EXPECT_EQ(log->calls.back(), (SynthCall{441 + 11025, "90 0 62 100"}));
}

TEST_F(MidiStream, WindowCallbacksGoToTheMessageRing) {
    // With window callbacks the fourth argument of midiStreamOpen is a window handle and not a
    // function's address.
    uint32_t stream = open(layout(callback_window_value), 0x00BEEF00);
    uint32_t h = queue(stream, 0, {{0, layout(mevt_f_callback) | note_on(60)}});
    call(midiStreamRestart, {stream});
    tick_after(10 * ms);
    ASSERT_EQ(host->message_queue.size(), 2u);
    EXPECT_EQ(host->message_queue[0].message, mom_positioncb);
    EXPECT_EQ(host->message_queue[1].message, mom_done);
    // A window message has room for two values, so the stream goes in wparam and the header in
    // lparam; the instance value isn't among them.
    EXPECT_EQ(host->message_queue[1].wparam, stream);
    EXPECT_EQ(host->message_queue[1].lparam, h);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(MidiStream, StopReturnsEveryHeaderBeforeItAnswers) {
    uint32_t stream = open();
    // 1000 ticks are 229687.5 frames, over five seconds, so one tick later all three headers are
    // still waiting.
    for (int i = 0; i < 3; ++i)
        queue(stream, i, {{1000, note_on(60)}});
    call(midiStreamRestart, {stream});
    tick_after(10 * ms);
    EXPECT_TRUE(delivered.empty());
    // No tick runs between this call and the checks below, so the three callbacks have to be made
    // within the stop itself.
    EXPECT_EQ(call(midiStreamStop, {stream}), 0u) << "EAX is the answer, not the callback's";
    ASSERT_EQ(delivered.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(delivered[i], (Delivered{stream, mom_done, instance_value, header(i)}));
        EXPECT_EQ(read_u32(ctx(), header(i) + layout(hdr_flags)),
                  layout(mhdr_done) | layout(mhdr_isstrm));
    }
    EXPECT_EQ(log->calls.back().what, "silence");
    EXPECT_FALSE(host->audio.midi.running);
    // Closing succeeds because the queue is empty now; with a header still queued it would be
    // refused.
    EXPECT_EQ(call(midiStreamClose, {stream}), 0u);
}

TEST_F(MidiStream, PauseReleasesStopSilencesResetClearsControllersAndCloseResets) {
    uint32_t stream = open();
    call(midiStreamPause, {stream});
    EXPECT_EQ(log->calls.back().what, "release");
    log->calls.clear();
    call(midiOutReset, {stream});
    // One call to silence the notes, then one for each of the 16 channels.
    ASSERT_EQ(log->calls.size(), 17u);
    EXPECT_EQ(log->calls[0].what, "silence");
    EXPECT_EQ(log->calls[16].what, "controllers 15");
    // A bare pointer, held only to compare with the one found after the stream has been closed and
    // opened again.
    Synthesizer* synth = host->audio.midi.synth.get();
    EXPECT_EQ(call(midiStreamClose, {stream}), 0u);
    EXPECT_EQ(log->calls.back().what, "reset");
    uint32_t again = open();
    // A handle left over from before the close must not pass for the new stream.
    EXPECT_NE(again, stream);
    EXPECT_EQ(host->audio.midi.synth.get(), synth) << "the synthesiser is kept across close";
}

// An opened stream waits for midiStreamRestart: time passes in the mixer, but its events don't
// come due. The header stays marked as queued, and so the close is refused.
TEST_F(MidiStream, AStreamNeverRestartedRendersSilenceAndKeepsItsHeaders) {
    uint32_t stream = open();
    uint32_t h = queue(stream, 0, {{0, note_on(60)}});
    run_frames(441 * 5);
    EXPECT_TRUE(log->calls.empty());
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(host->audio.midi.queue.size(), 1u);
    EXPECT_EQ(read_u32(ctx(), h + layout(hdr_flags)) & layout(mhdr_inqueue), layout(mhdr_inqueue));
    EXPECT_EQ(call(midiStreamClose, {stream}), layout(midierr_stillplaying));
}

TEST_F(MidiStream, WithoutASynthesiserTheStreamKeepsTimeSilently) {
    uint32_t stream = open();
    // Taken away after the open, as opening would otherwise supply one.
    host->audio.midi.synth.reset();
    queue(stream, 0, {{48, note_on(60)}});
    call(midiStreamRestart, {stream});
    // The event falls on frame 11025, the first of the 26th tick.
    run_frames(441 * 25);
    EXPECT_TRUE(delivered.empty());
    run_frames(441);
    EXPECT_EQ(delivered.size(), 1u);
    // The mixer still gets its frames, filled with zeros.
    for (float sample : pushed)
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(MidiStream, AHeaderClaimingNearlyFourGibibytesComesToItsEnd) {
    uint32_t stream = open();
    // Long events of 16 MiB each, strung through the address space: 32-bit sums would wrap the
    // offset back to the header's start and replay it forever.
    constexpr uint32_t parameter = 0xFFFFF0;
    // The parameter size is a multiple of four, so no padding is added and one event spans
    // 0xFFFFFC bytes.
    constexpr uint32_t step = 12 + parameter;
    uint32_t h = header(0);
    uint32_t at = 0x00400000;
    write_u32(ctx(), h + layout(hdr_data), at);
    write_u32(ctx(), h + layout(hdr_recorded), 0xFFFFFFFF);
    // The offset is 64 bits wide and only the guest address may wrap. The 257th and last event is
    // at offset 0xFFFFFC00, which lands at address 0x003FFC00, below the start of the data.
    for (uint64_t offset = 0; offset + 12 <= 0xFFFFFFFFull; offset += step) {
        write_u32(ctx(), static_cast<uint32_t>(at + offset), 0);
        write_u32(ctx(), static_cast<uint32_t>(at + offset + 8), layout(mevt_f_long) | parameter);
    }
    call(midiStreamOut, {stream, h, header_size});
    call(midiStreamRestart, {stream});
    // All deltas are 0, so the whole walk has to finish within a single tick.
    tick_after(10 * ms);
    EXPECT_EQ(delivered, (std::vector<Delivered>{{stream, mom_done, instance_value, h}}));
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(MidiStream, HandlersAnswerAsWinmmDoes) {
    uint32_t stream = open();
    EXPECT_EQ(call(midiStreamOpen, {handle_slot, 0, 1, 0, 0, 0}), layout(mmsyserr_allocated));
    // Any value other than the open handle will do.
    uint32_t wrong = stream + 4;
    uint32_t h = header(1);
    write_u32(ctx(), h + layout(hdr_flags), layout(mhdr_done) | layout(mhdr_prepared));
    EXPECT_EQ(call(midiStreamOut, {wrong, h, header_size}), layout(mmsyserr_invalhandle));
    // The flags change although the handle was refused: done is cleared, in-queue and stream are
    // set, and prepared is kept.
    EXPECT_EQ(read_u32(ctx(), h + layout(hdr_flags)),
              layout(mhdr_prepared) | layout(mhdr_inqueue) | layout(mhdr_isstrm));
    for (HostHandler handler :
         {midiStreamRestart, midiStreamPause, midiStreamStop, midiOutReset, midiStreamClose})
        EXPECT_EQ(call(handler, {wrong}), layout(mmsyserr_invalhandle));

    // Properties: the time division wins when both are asked for; a set of 0 becomes 1.
    uint32_t property = scratch + 0x100;
    // The value of a property follows the structure's first word, hence the + 4.
    write_u32(ctx(), property + 4, 0);
    EXPECT_EQ(call(midiStreamProperty,
                   {stream, property,
                    layout(midiprop_set) | layout(midiprop_timediv) | layout(midiprop_tempo)}),
              0u);
    EXPECT_EQ(host->audio.midi.time_division, 1u);
    EXPECT_EQ(host->audio.midi.tempo, 500000u);
    EXPECT_EQ(call(midiStreamProperty, {stream, property, layout(midiprop_tempo)}), 0u);
    EXPECT_EQ(read_u32(ctx(), property + 4), 500000u);
    EXPECT_EQ(call(midiStreamProperty, {wrong, property, layout(midiprop_tempo)}),
              layout(mmsyserr_invalhandle));

    // Volume: full until set, then what was set.
    uint32_t volume = scratch + 0x200;
    EXPECT_EQ(call(midiOutGetVolume, {0, volume}), 0u);
    EXPECT_EQ(read_u32(ctx(), volume), 0xFFFFFFFFu);
    // The low half is the left channel and the high half the right: left full, right about half.
    EXPECT_EQ(call(midiOutSetVolume, {0, 0x8000FFFF}), 0u);
    call(midiOutGetVolume, {0, volume});
    EXPECT_EQ(read_u32(ctx(), volume), 0x8000FFFFu);

    // A bit that neither call owns. Preparing has to add its flag and unpreparing to remove it,
    // both leaving this one alone.
    write_u32(ctx(), h + layout(hdr_flags), 0x10);
    call(midiOutPrepareHeader, {0, h, header_size});
    EXPECT_EQ(read_u32(ctx(), h + layout(hdr_flags)), 0x10 | layout(mhdr_prepared));
    call(midiOutUnprepareHeader, {0, h, header_size});
    EXPECT_EQ(read_u32(ctx(), h + layout(hdr_flags)), 0x10u);
    EXPECT_EQ(call(midiOutGetNumDevs, {}), 1u);
}

TEST_F(MidiStream, VolumeScalesTheRenderedMusic) {
    uint32_t stream = open();
    call(midiOutSetVolume, {0, 0x8000FFFF});
    call(midiStreamRestart, {stream});
    tick_after(10 * ms);
    ASSERT_EQ(pushed_frames(), 441u);
    // Music is mixed with a gain of 1.5, and the full left volume changes nothing: 0.375.
    EXPECT_FLOAT_EQ(pushed[0], 0.25f * 1.5f);
    // 0x8000 / 65535 is slightly more than a half, so the right comes to about 0.375006, just
    // above the left. The peak below is therefore the right channel's, taken after the volume.
    EXPECT_FLOAT_EQ(pushed[1], 0.5f * 1.5f * (0x8000 / 65535.0f));
    EXPECT_FLOAT_EQ(host->audio.music_peak, 0.5f * 1.5f * (0x8000 / 65535.0f));
}

TEST_F(MidiStream, CapsMatchTheHeadersLayoutAndAreCutToTheGivenSize) {
    uint32_t caps = scratch + 0x400;
    ASSERT_EQ(layout(caps_size), 52u);
    // Filled with 0xEE so that bytes the handler leaves alone can be told from the zeros it
    // writes.
    fill_guest(ctx(), caps, 0xEE, 64);
    EXPECT_EQ(call(midiOutGetDevCapsA, {7, caps, 64}), 0u);
    std::string name(32, '\0');
    copy_from_guest(ctx(), caps + layout(caps_name),
                    {reinterpret_cast<uint8_t*>(name.data()), name.size()});
    // The name has 21 characters, and the rest of its 32 bytes must be zeros.
    EXPECT_EQ(name, std::string("SoundFont Synthesizer") + std::string(11, '\0'));
    EXPECT_EQ(read_u16(ctx(), caps + layout(caps_technology)), layout(mod_swsynth));
    EXPECT_EQ(read_u16(ctx(), caps + layout(caps_voices)), 64u);
    EXPECT_EQ(read_u16(ctx(), caps + layout(caps_notes)), 64u);
    EXPECT_EQ(read_u16(ctx(), caps + layout(caps_channel_mask)), 0xFFFFu);
    EXPECT_EQ(read_u32(ctx(), caps + layout(caps_support)), layout(caps_support_bits));
    // The buffer was said to hold 64 bytes, but the structure ends after 52.
    EXPECT_EQ(read_u8(ctx(), caps + 52), 0xEEu);
    fill_guest(ctx(), caps, 0xEE, 64);
    call(midiOutGetDevCapsA, {0, caps, 3});
    // Three bytes were written, all zero; the fourth, the top one when read as a little-endian
    // word, still holds the filling.
    EXPECT_EQ(read_u32(ctx(), caps), 0xEE000000u);
}

// Under stdcall the callee pops its arguments, so a handler that removes the wrong number would
// shift the guest's stack for all the code that follows.
TEST_F(MidiStream, EveryNameRemovesTheArgumentsOfItsDeclaration) {
    std::map<std::string, uint32_t> oracle;
    std::ifstream in(AUDIO_STDCALL_BYTES_FILE);
    std::string name;
    for (uint32_t bytes; in >> name >> bytes;)
        oracle[name] = bytes;
    const char* names[] = {"midiOutGetNumDevs",      "midiOutGetDevCapsA", "midiStreamOpen",
                           "midiStreamProperty",     "midiStreamOut",      "midiStreamRestart",
                           "midiStreamPause",        "midiStreamStop",     "midiStreamClose",
                           "midiOutGetVolume",       "midiOutSetVolume",   "midiOutPrepareHeader",
                           "midiOutUnprepareHeader", "midiOutReset"};
    for (const char* entry : names) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(oracle.contains(entry));
        HostHandler handler = resolve_import("winmm.dll", entry);
        ASSERT_NE(handler, nullptr);
        // The arguments are zeros, so a handler that takes a pointer works on guest address 0.
        fill_guest(ctx(), 0, 0, 0x100);
        // midiStreamOpen may have run earlier in the list; this gives the next name the state of a
        // closed device.
        host->audio.midi.open = false;
        std::vector<uint32_t> zeros(oracle[entry] / 4, 0);
        uint32_t before = ctx().esp;
        for (uint32_t word : zeros)
            push32(ctx(), word);
        push32(ctx(), return_address);
        uint32_t entry_esp = ctx().esp;
        handler(ctx());
        // The return address goes as well: six arguments make 24 + 4 = 28 bytes, no arguments just
        // 4.
        EXPECT_EQ(ctx().esp - entry_esp, 4 + oracle[entry]);
        EXPECT_EQ(ctx().return_target, return_address);
        // Puts the stack back even after a wrong count, so one bad handler doesn't disturb the
        // next.
        ctx().esp = before;
    }
}

} // namespace
} // namespace recomp
