/*
 * Calls the sound library's handlers the way a guest program would, advances the fake clock in 10
 * ms ticks and checks what comes out. Samples are judged by the frames pushed to the audio output,
 * sequences by the calls that reach a recording synthesiser. Guest callbacks are recorded in
 * globals, and a test can hook them to call back into the library in the middle of a tick. A case
 * is set up in a fixed order: allocate a record, give it its data and settings, start it, run
 * ticks. Tests with a table call SetUp again for each row, so that no row inherits sound,
 * callbacks or log from the one before.
 */
#include "runtime/host/midi/midi_fixture.h"

#include "cpu/translated.h"
#include "host/soundlib/soundlib.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace recomp {
namespace {

using testing::AudioTest;
using testing::captured_stdout;
using testing::pushed;
using testing::RecordingSynth;
using testing::SynthCall;
using testing::SynthLog;

// Handles count up from these two numbers, one for each record, so a test gets the index of a
// record by subtracting the base.
constexpr uint32_t sample0 = 0x53000000;
constexpr uint32_t sequence0 = 0x51000000;
// SetUp registers guest_callback at this address, so a test can hand it to the library as a
// function pointer. The two below are where sequence images and sample data are placed in guest
// memory.
constexpr uint32_t callback_address = 0x00406000;
constexpr uint32_t image_address = 0x00500000;
constexpr uint32_t data_address = 0x00600000;

struct Callback {
    std::vector<uint32_t> arguments;
    bool operator==(const Callback&) const = default;
};
// The callback gets nothing but the CPU context, so what it records and what it runs are kept
// outside the fixture. SetUp clears both.
std::vector<Callback> callbacks;
std::function<void(CpuContext&)> during_callback;

// A guest callback of the C convention: it leaves its arguments.
void guest_callback(CpuContext& ctx) {
    // The word at the stack pointer is the return address, so the three arguments start 4 bytes
    // above it.
    callbacks.push_back(
        {{read_u32(ctx, ctx.esp + 4), read_u32(ctx, ctx.esp + 8), read_u32(ctx, ctx.esp + 12)}});
    // The hook runs before the stack pointer is spoilt, because it may make library calls, which
    // use the guest stack themselves.
    if (during_callback)
        during_callback(ctx);
    ctx.esp -= 64; // a callee that leaves its stack untidy is put right by the caller
    ctx.eax = 0xBADBAD;
    ret(ctx);
}

class SoundLib : public AudioTest {
protected:
    // Also called from inside tests to start a row afresh. A new log is made each time, so calls
    // from an earlier row don't show up in it.
    void SetUp() override {
        AudioTest::SetUp();
        ctx().esp = 0x6FFF0000;
        ctx().functions.insert(callback_address, guest_callback);
        callbacks.clear();
        during_callback = nullptr;
        log = std::make_shared<SynthLog>();
    }

    // Makes one library call and returns its result. A rise of 4 is the return address alone; a
    // handler that removed its own arguments would raise the stack pointer by 4 more for each.
    uint32_t lib(HostHandler handler, std::initializer_list<uint32_t> args) {
        uint32_t result = call(handler, args);
        EXPECT_EQ(esp_rise, 4u) << "the C convention leaves the arguments";
        return result;
    }

    // A tick is 10 ms, which at 44100 Hz is 441 frames; the frame numbers in the tests rest on
    // that.
    void run_ticks(int ticks) {
        for (int i = 0; i < ticks; ++i)
            tick_after(10 * ms);
    }

    std::shared_ptr<SynthLog> log;
};

// ---- samples

class Samples : public SoundLib {
protected:
    // An 8-bit mono sample of `bytes` bytes, all `value`, started.
    uint32_t start_sample(uint32_t bytes, uint8_t value,
                          std::initializer_list<std::pair<HostHandler, uint32_t>> settings = {}) {
        fill_guest(ctx(), data_address, value, bytes);
        uint32_t sample = lib(soundlib_allocate_sample, {});
        lib(soundlib_set_sample_address, {sample, data_address, bytes});
        // The settings go in after the address and before the start, so they hold from the first
        // frame on.
        for (auto [handler, value] : settings)
            lib(handler, {sample, value});
        lib(soundlib_start_sample, {sample});
        return sample;
    }
    // The output is interleaved, left before right, so frame 10 is at 20 and 21. A frame that was
    // never pushed throws instead of reading past the end.
    float left(std::size_t frame) const { return pushed.at(2 * frame); }
    float right(std::size_t frame) const { return pushed.at(2 * frame + 1); }
};

// Status 4 is a sample that plays and 2 one that is done. The test looks at both sides of the end:
// the last frame of the last tick still sounds, and one tick later the status has changed and the
// next frame is silent.
TEST_F(Samples, ASampleLastsItsLengthTimesItsLoopCount) {
    struct Case {
        uint32_t loops;
        int ticks_playing; // 441 frames each; -1 never ends
    };
    // 11025 bytes at 11025 Hz last 44100 frames, 100 ticks.
    for (Case c : {Case{1, 100}, Case{3, 300}, Case{0, -1}}) {
        SCOPED_TRACE(c.loops);
        SetUp();
        uint32_t sample = start_sample(11025, 0xC0, {{soundlib_set_sample_loop_count, c.loops}});
        // An endless sample can't be waited for, so it is followed for 400 ticks, longer than the
        // three loops last.
        int ticks = c.ticks_playing < 0 ? 400 : c.ticks_playing;
        run_ticks(ticks);
        EXPECT_EQ(lib(soundlib_sample_status, {sample}), 4u);
        // 0xC0 is 64 above the middle of an unsigned byte, 64/128 or 0.5. The rest is the left
        // gain of a sample whose pan was never set, the same as for pan 64 in the next test.
        EXPECT_FLOAT_EQ(left(441 * ticks - 1), 0.5f * 63.0f / 63.5f);
        run_ticks(1);
        EXPECT_EQ(lib(soundlib_sample_status, {sample}), c.ticks_playing < 0 ? 4u : 2u);
        EXPECT_EQ(left(441 * ticks) == 0.0f, c.ticks_playing >= 0);
    }
}

// Pan gives the left side (127 - pan) / 63.5 and the right side pan / 63.5, neither above 1. Pan
// 64 is therefore not quite even: 63 / 63.5 on the left, while 64 / 63.5 is cut to 1 on the right.
// The master volume scales both by its part of 127, and a volume of 200 counts as 127.
TEST_F(Samples, PanAndVolumesShareTheGainOut) {
    struct Case {
        uint32_t pan, master, volume;
        float left, right;
    };
    const Case cases[] = {
        {0, 127, 127, 1.0f, 0.0f},
        {127, 127, 127, 0.0f, 1.0f},
        {64, 127, 127, 63.0f / 63.5f, 1.0f},
        {64, 64, 127, 64.0f / 127.0f * 63.0f / 63.5f, 64.0f / 127.0f},
        {0, 127, 200, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pan << " " << c.master << " " << c.volume);
        SetUp();
        lib(soundlib_set_digital_volume, {0x4D440001, c.master});
        start_sample(1000, 0xC0,
                     {{soundlib_set_sample_pan, c.pan}, {soundlib_set_sample_volume, c.volume}});
        run_ticks(1);
        EXPECT_NEAR(left(10), 0.5f * c.left, 1e-6);
        EXPECT_NEAR(right(10), 0.5f * c.right, 1e-6);
        // The peak is that of the louder side, after pan and volume.
        EXPECT_NEAR(host->audio.sound_peak, 0.5f * std::max(c.left, c.right), 1e-6);
    }
}

// A handle that was never allocated isn't an error. Each call answers a fixed value instead: 2 for
// the status, 0xFFFFFFFF for the ready buffer and 0 for the position and the old callback.
TEST_F(Samples, SettersClampAndIgnoredHandlesAnswerTheirDefaults) {
    EXPECT_EQ(lib(soundlib_sample_status, {sample0}), 2u);
    EXPECT_EQ(lib(soundlib_sample_buffer_ready, {sample0}), 0xFFFFFFFFu);
    EXPECT_EQ(lib(soundlib_sample_position, {sample0}), 0u);
    EXPECT_EQ(lib(soundlib_set_sample_end_callback, {sample0, 5}), 0u);
    uint32_t sample = lib(soundlib_allocate_sample, {});
    EXPECT_EQ(sample, sample0);
    struct Case {
        HostHandler setter;
        uint32_t value;
        uint32_t SoundLibSample::*field;
        uint32_t expected;
    };
    const Case cases[] = {
        {soundlib_set_sample_rate, 0, &SoundLibSample::rate, 1},
        {soundlib_set_sample_rate, 300000, &SoundLibSample::rate, 200000},
        {soundlib_set_sample_rate, 22050, &SoundLibSample::rate, 22050},
        {soundlib_set_sample_volume, 128, &SoundLibSample::volume, 127},
        {soundlib_set_sample_pan, 1000, &SoundLibSample::pan, 127},
        {soundlib_set_sample_type, 7, &SoundLibSample::format, 3},
        {soundlib_set_sample_loop_count, 9, &SoundLibSample::loop_count, 9},
    };
    for (const Case& c : cases) {
        lib(c.setter, {sample, c.value});
        // Reads the record itself, since what is under test is the value stored after clamping: a
        // rate of 0 becomes 1, 300000 becomes 200000.
        EXPECT_EQ(host->audio.soundlib.samples[0].*c.field, c.expected);
    }
    // The setter answers the callback that was there before, 0 at first and then the 5 just set.
    EXPECT_EQ(lib(soundlib_set_sample_end_callback, {sample, 5}), 0u);
    EXPECT_EQ(lib(soundlib_set_sample_end_callback, {sample, 6}), 5u);
    // Release marks the record free and leaves its status; the next allocation reuses it.
    lib(soundlib_start_sample, {sample});
    lib(soundlib_release_sample, {sample});
    // The record still says 4, but the status call answers 2, because a released handle is treated
    // like one never allocated.
    EXPECT_EQ(host->audio.soundlib.samples[0].status, 4u);
    EXPECT_EQ(lib(soundlib_sample_status, {sample}), 2u);
    EXPECT_EQ(lib(soundlib_allocate_sample, {}), sample0);
    // The rate was last set to 22050. Taking the record again puts the default back, so nothing of
    // the old sample carries over.
    EXPECT_EQ(host->audio.soundlib.samples[0].rate, 11025u);
    EXPECT_EQ(lib(soundlib_allocate_sample, {}), sample0 + 1);

    uint32_t driver = scratch + 0x10;
    // The driver handle comes back through the pointer; the answer itself is 0.
    EXPECT_EQ(lib(soundlib_install_digital_driver, {driver}), 0u);
    EXPECT_EQ(read_u32(ctx(), driver), 0x4D440001u);
    EXPECT_EQ(lib(soundlib_install_midi_driver, {driver}), 0u);
    EXPECT_EQ(read_u32(ctx(), driver), 0x4D440002u);
    EXPECT_EQ(lib(soundlib_query_three, {}), 3u);
}

// Setting one master volume first gives both their default of 127, then stores the new value. The
// digital setter comes second here, and must not repeat that step and put the 64 back to 127. Its
// own 300 is cut to 127.
TEST_F(Samples, OnlyTheFirstUseSetsBothMasterVolumes) {
    lib(soundlib_set_midi_volume, {0x4D440002, 64});
    EXPECT_EQ(host->audio.soundlib.digital_volume, 127u);
    lib(soundlib_set_digital_volume, {0x4D440001, 300});
    EXPECT_EQ(host->audio.soundlib.digital_volume, 127u);
    EXPECT_EQ(host->audio.soundlib.midi_volume, 64u) << "a setter never resets the other";
}

// Type 3 takes 4 bytes a frame, so 4002 bytes are 1000 frames and half of another. The loud value
// in the last 2 bytes would be heard at frame 1000 if the half frame were played.
TEST_F(Samples, SixteenBitStereoPlaysWholeFramesOnly) {
    fill_guest(ctx(), data_address, 0, 4002);
    for (uint32_t frame = 0; frame < 1000; ++frame) {
        write_u16(ctx(), data_address + 4 * frame, 0x4000);     // 0.5
        write_u16(ctx(), data_address + 4 * frame + 2, 0xC000); // -0.5
    }
    write_u16(ctx(), data_address + 4000, 0x7FFF);
    uint32_t sample = lib(soundlib_allocate_sample, {});
    lib(soundlib_set_sample_address, {sample, data_address, 4002});
    lib(soundlib_set_sample_type, {sample, 3});
    // At the output's own rate one sample frame becomes one output frame, so frame numbers can be
    // compared directly. Pan 0 then leaves the left side at full level.
    lib(soundlib_set_sample_rate, {sample, 44100});
    lib(soundlib_set_sample_pan, {sample, 0});
    lib(soundlib_start_sample, {sample});
    run_ticks(3);
    EXPECT_FLOAT_EQ(left(999), 0.5f);
    EXPECT_FLOAT_EQ(left(1000), 0.0f);
    EXPECT_EQ(lib(soundlib_sample_status, {sample}), 2u);
}

class DoubleBuffers : public Samples {
protected:
    // Loads two buffers with opposite signs, 0.5 and -0.5, so the output shows which one is
    // playing. The ready call answers the number of an empty buffer, first 0, then 1, and
    // 0xFFFFFFFF when both are full. No start call is made: loading is enough to play.
    uint32_t stream(uint32_t length) {
        fill_guest(ctx(), data_address, 0xC0, length);
        fill_guest(ctx(), data_address + 0x10000, 0x40, length);
        uint32_t sample = lib(soundlib_allocate_sample, {});
        lib(soundlib_set_sample_rate, {sample, 44100});
        lib(soundlib_set_sample_end_callback, {sample, callback_address});
        EXPECT_EQ(lib(soundlib_sample_buffer_ready, {sample}), 0u);
        lib(soundlib_load_sample_buffer, {sample, 0, data_address, length});
        EXPECT_EQ(lib(soundlib_sample_buffer_ready, {sample}), 1u);
        lib(soundlib_load_sample_buffer, {sample, 1, data_address + 0x10000, length});
        EXPECT_EQ(lib(soundlib_sample_buffer_ready, {sample}), 0xFFFFFFFFu);
        return sample;
    }
};

TEST_F(DoubleBuffers, TheSecondBufferFollowsTheFirstAfterOneCallback) {
    uint32_t sample = stream(1000);
    uint32_t esp = ctx().esp;
    std::vector<uint32_t> ready;
    during_callback = [&](CpuContext&) {
        ready.push_back(lib(soundlib_sample_buffer_ready, {sample}));
    };
    // Three ticks are 1323 frames. The first buffer ends at 1000 and the second would last to
    // 2000, so exactly one callback is due.
    run_ticks(3);
    // The callback leaves the stack 64 bytes off, and the library has to restore the guest's stack
    // pointer after it.
    EXPECT_EQ(ctx().esp, esp);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].arguments[0], sample);
    EXPECT_FLOAT_EQ(left(999), 0.5f * 63.0f / 63.5f);
    EXPECT_FLOAT_EQ(left(1000), -0.5f * 63.0f / 63.5f) << "from byte 0 of the second";
    // Buffer 0 has been played and is free for new data while buffer 1 is still sounding.
    EXPECT_EQ(lib(soundlib_sample_buffer_ready, {sample}), 0u);
}

// The callback gives the sample up and gets the same handle back, so the handle alone can't tell
// the mixer that its sample is gone. The second buffer must not play: frame 500 is silent and no
// second callback comes.
TEST_F(DoubleBuffers, ACallbackThatReleasesAndReallocatesItsSampleEndsItsMixing) {
    uint32_t sample = stream(500);
    during_callback = [&](CpuContext&) {
        lib(soundlib_release_sample, {sample});
        EXPECT_EQ(lib(soundlib_allocate_sample, {}), sample);
    };
    run_ticks(3);
    EXPECT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(lib(soundlib_sample_status, {sample}), 2u);
    EXPECT_FLOAT_EQ(left(500), 0.0f);
}

// A one-byte buffer lasts one frame and the callback fills it again at once, so this could go on
// for the whole tick. The limit of 64 callbacks cuts it off: frames 0 to 63 sound, the rest of the
// tick is silent, and the next tick gets 64 more.
TEST_F(DoubleBuffers, OneByteBuffersStopAtSixtyFourCallbacksATick) {
    uint32_t sample = stream(1);
    during_callback = [&](CpuContext&) {
        lib(soundlib_load_sample_buffer, {sample, 0, data_address, 1});
        lib(soundlib_load_sample_buffer, {sample, 1, data_address, 1});
    };
    run_ticks(1);
    EXPECT_EQ(callbacks.size(), 64u);
    EXPECT_FLOAT_EQ(left(64), 0.0f) << "the rest of the tick is skipped";
    run_ticks(1);
    EXPECT_EQ(callbacks.size(), 128u);
}

// ---- sequences

std::vector<uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(XMIDI_FIXTURES) + "/" + name + ".xmi", std::ios::binary);
    EXPECT_TRUE(in) << name;
    // The stream buffer iterator takes the bytes as they are; a formatted one would skip those
    // that look like white space.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Marks an expected call whose place in the order matters but whose frame isn't checked.
constexpr uint64_t any_frame = std::numeric_limits<uint64_t>::max();

class Sequences : public SoundLib {
protected:
    // A sequence with a recording synthesiser over the named image; answers init's answer.
    uint32_t load(const std::string& name, uint32_t number = 0, uint32_t* handle_out = nullptr) {
        auto image = fixture(name);
        copy_to_guest(ctx(), image_address, image);
        uint32_t handle = lib(soundlib_allocate_sequence, {});
        // The synthesiser is replaced after the record is allocated and before the image is read,
        // so that whatever is sent from then on reaches the log.
        host->audio.soundlib.sequences[handle - sequence0].synth =
            std::make_unique<RecordingSynth>(log);
        if (handle_out)
            *handle_out = handle;
        return lib(soundlib_init_sequence, {handle, image_address, number});
    }

    // Loads and starts a sequence that must be accepted. The log is emptied after the start, so
    // tests see just the calls made while ticks run or by their own later calls.
    uint32_t play(const std::string& name, uint32_t number = 0) {
        uint32_t handle = 0;
        EXPECT_EQ(load(name, number, &handle), 1u);
        lib(soundlib_start_sequence, {handle});
        log->calls.clear();
        return handle;
    }
};

TEST_F(Sequences, EventsPlayWhereTheirTicksFall) {
    struct Case {
        const char* name;
        uint32_t number;
        int ticks;
        std::vector<SynthCall> expected;
        uint32_t status;
    };
    // A sequence tick is 367.5 frames, 120 a second at 44100 Hz, and a half is rounded up. One
    // tick ends at 368, three at 1102.5, so 1103, and five at 1837.5, so 1838. Rounding is from
    // the start, not added up tick by tick: four ticks are exactly 1470 and eight 2940.
    const Case cases[] = {
        // Intervals 0x7F 0x7F 0x02 make 256 ticks of 367.5 frames.
        {"interval", 0, 215, {{94080, "on 0 60 100"}, {94080, "release"}}, 2},
        // 8 ticks wait exactly 2940 frames; the note-off rounds its 367.5 up.
        {"delay8",
         0,
         8,
         {{0, "on 0 60 100"}, {368, "off 0 60"}, {2940, "on 0 62 100"}, {2940, "release"}},
         2},
        {"duration0", 0, 8, {{1470, "on 0 60 100"}, {1470, "off 0 60"}, {2940, "release"}}, 2},
        {"for3",
         0,
         8,
         {{0, "on 0 60 100"},
          {368, "off 0 60"},
          {368, "on 0 60 100"},
          {any_frame, "off 0 60"},
          {any_frame, "on 0 60 100"},
          {any_frame, "off 0 60"},
          {any_frame, "release"}},
         2},
        {"next63", 0, 4, {{0, "on 0 60 100"}, {368, "off 0 60"}, {368, "release"}}, 2},
        {"next_without_for", 0, 4, {{0, "on 0 61 100"}, {368, "off 0 61"}, {368, "release"}}, 2},
        {"two_forms",
         1,
         8,
         {{1103, "on 1 65 90"}, {1103, "B0 1 7 100"}, {1103, "C0 1 5 0"}, {1103, "release"}},
         2},
        {"cut_note", 0, 8, {{0, "on 0 60 100"}, {368, "off 0 60"}, {1838, "release"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        uint32_t handle = play(c.name, c.number);
        run_ticks(c.ticks);
        // Stops here if the counts differ, because the loop below reads both lists by the same
        // index. The order of calls within one frame is checked too.
        ASSERT_EQ(log->calls.size(), c.expected.size()) << ::testing::PrintToString(log->calls);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(log->calls[i].what, c.expected[i].what) << i;
            if (c.expected[i].frame != any_frame)
                EXPECT_EQ(log->calls[i].frame, c.expected[i].frame) << i;
        }
        EXPECT_EQ(lib(soundlib_sequence_status, {handle}), c.status);
    }
}

TEST_F(Sequences, ForZeroLoopsUntilStopped) {
    uint32_t handle = play("for0");
    run_ticks(20);
    EXPECT_EQ(lib(soundlib_sequence_status, {handle}), 4u);
    EXPECT_GT(std::count(log->calls.begin(), log->calls.end(),
                         SynthCall{log->calls[0].frame, "on 0 60 100"}),
              0);
    auto notes = std::count_if(log->calls.begin(), log->calls.end(),
                               [](const SynthCall& c) { return c.what == "on 0 60 100"; });
    // A note comes about every 368 frames. In 20 ticks of 441 that is 23 in whole numbers, and one
    // less is allowed for the edge.
    EXPECT_GE(notes, 20 * 441 / 368 - 1);
    lib(soundlib_stop_sequence, {handle});
    EXPECT_EQ(lib(soundlib_sequence_status, {handle}), 8u);
    EXPECT_EQ(log->calls.back().what, "release");
}

// One loop holds nothing and is ended in the first tick without a callback. The other calls back
// on each round: it gets 64 callbacks in the first tick, as the samples do, and is ended within
// the ticks that follow. The message must appear once in either case, and no note may be left
// waiting for its end.
TEST_F(Sequences, ALoopThatTakesNoTimeEndsTheSequence) {
    struct Case {
        const char* name;
        int ticks;
        std::size_t triggers_first_tick;
    };
    for (Case c : {Case{"zero_loop", 1, 0}, Case{"zero_trigger_loop", 520, 64}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        uint32_t handle = play(c.name);
        lib(soundlib_set_sequence_callback, {handle, callback_address});
        std::string out = captured_stdout([&] {
            run_ticks(1);
            EXPECT_EQ(callbacks.size(), c.triggers_first_tick);
            run_ticks(c.ticks);
        });
        EXPECT_EQ(out, "  soundlib: sequence 0x51000000 ended: its loop takes no time\n");
        EXPECT_EQ(lib(soundlib_sequence_status, {handle}), 2u);
        EXPECT_TRUE(host->audio.soundlib.sequences[0].note_offs.empty());
    }
}

TEST_F(Sequences, ATriggerCallsBackAtItsFrameAndTheSequenceGoesOn) {
    uint32_t handle = play("trigger");
    lib(soundlib_set_sequence_callback, {handle, callback_address});
    uint64_t frame_at_callback = 0;
    uint32_t esp = ctx().esp;
    // Notes how many frames the synthesiser had rendered when the callback came. The answer, 735,
    // is two sequence ticks, so the sound before the trigger was rendered first and the rest of
    // the tick after it.
    during_callback = [&](CpuContext&) { frame_at_callback = log->frames; };
    run_ticks(5);
    EXPECT_EQ(ctx().esp, esp);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0].arguments, (std::vector<uint32_t>{handle, 5, 42}));
    EXPECT_EQ(frame_at_callback, 735u);
    EXPECT_EQ(log->calls[0], (SynthCall{1470, "on 0 64 100"}));
}

// Just the low byte of the argument names the marker. 0x1234 looks for 0x34, finds none and does
// nothing at all; 0x107 finds 7, and the notes that sound are released at once.
TEST_F(Sequences, ABranchJumpsToItsMarkerAndAMissingMarkerChangesNothing) {
    uint32_t handle = play("branch");
    run_ticks(2); // past the first note, waiting 50 ticks for the second
    log->calls.clear();
    lib(soundlib_branch_sequence, {handle, 0x1234}); // marker 0x34: none
    EXPECT_TRUE(log->calls.empty());
    lib(soundlib_branch_sequence, {handle, 0x107}); // the low byte, 7
    EXPECT_EQ(log->calls.at(0).what, "release");
    run_ticks(1);
    // Two ticks are 882 frames, so the note at the marker plays at the start of the next tick.
    // What was left of the 50-tick wait is dropped by the jump.
    EXPECT_EQ(log->calls.at(1), (SynthCall{882, "on 0 72 100"}));
}

TEST_F(Sequences, RejectedImagesAnswerZeroAndChangeNothing) {
    struct Case {
        const char* name;
        uint32_t number;
        uint32_t answer;
    };
    const Case cases[] = {{"two_forms", 0, 1},
                          {"two_forms", 1, 1},
                          {"two_forms", 2, 0},
                          {"bad_branch", 0, 0},
                          {"no_events", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.number);
        SetUp();
        EXPECT_EQ(load(c.name, c.number), c.answer);
        // A rejected image must leave no events behind, so a sequence that failed to load has
        // nothing to play.
        EXPECT_EQ(host->audio.soundlib.sequences[0].events.empty(), c.answer == 0);
    }
    // Handles beyond the list or of released records are ignored.
    EXPECT_EQ(lib(soundlib_init_sequence, {sequence0 + 9, image_address, 0}), 0u);
    // A released record answers like one that never existed, and its number is given out again at
    // the next allocation.
    lib(soundlib_release_sequence, {sequence0});
    EXPECT_EQ(lib(soundlib_sequence_status, {sequence0}), 2u);
    EXPECT_EQ(lib(soundlib_set_sequence_callback, {sequence0, 5}), 0u);
    EXPECT_EQ(lib(soundlib_allocate_sequence, {}), sequence0);
}

TEST_F(Sequences, TheTraceSaysWhatInitRead) {
    // The variable is seen by the whole process, so it is removed again below, before the checks.
    setenv("RECOMP_TRACE", "1", 1);
    auto image = fixture("two_forms");
    std::string out = captured_stdout([&] {
        load("two_forms", 1);
        // This load allocates a second record, which is why its trace line names 0x51000001. The
        // image has no sequence 2, so it reports no events.
        load("two_forms", 2);
        // A directory form claiming nearly 4 GiB: summed in 64 bits, the read stops at 4 MiB.
        write_u32(ctx(), image_address + 4, 0xF0FFFFFF);
        // Sizes in the image are stored with the high byte first. The value just written lies in
        // memory as FF FF FF F0 and is read as 0xFFFFFFF0; a 32-bit sum with the bytes before it
        // could wrap to a small size.
        lib(soundlib_init_sequence, {sequence0, image_address, 0});
    });
    unsetenv("RECOMP_TRACE");
    EXPECT_EQ(out, fmt::format("  soundlib: init_sequence 0x51000000: {0} bytes, Some(4) events\n"
                               "  soundlib: init_sequence 0x51000001: {0} bytes, None events\n"
                               "  soundlib: init_sequence 0x51000000: 4194304 bytes, None events\n",
                               image.size()));
}

TEST_F(Sequences, VolumeFadesFrameByFrame) {
    uint32_t handle = play("long_note");
    // The fade runs from full volume to 0 in 1000 ms, or 44100 frames. After 50 ticks, 22050
    // frames, it is half way, and the square makes that a quarter of the level.
    lib(soundlib_set_sequence_volume, {handle, 0, 1000});
    run_ticks(50);
    // The recording synthesiser renders 0.25: the gain is (volume)^2 x 1.5.
    float volume = 1.0f - 22050.0f / 44100.0f;
    EXPECT_NEAR(pushed[2 * 22049], 0.25f * volume * volume * 1.5f, 1e-3);
    // 32-bit steps may leave a few frames of dust past 44100; within the next tick it is 0.
    run_ticks(52);
    // The last frame of tick 101, the first tick that lies wholly after the fade.
    EXPECT_EQ(pushed[2 * 44540], 0.0f);
    EXPECT_FALSE(host->audio.soundlib.sequences[0].fading);
    // A time of 0 sets the volume at once. The index taken next is that of the first frame still
    // to come, so the new level must hold from the very start of the tick.
    lib(soundlib_set_sequence_volume, {handle, 127, 0});
    std::size_t next = pushed.size() / 2;
    run_ticks(1);
    EXPECT_FLOAT_EQ(pushed[2 * next], 0.25f * 1.5f);
    // The master volume is squared as well: 64/127 gives about a quarter of the level, not half.
    lib(soundlib_set_midi_volume, {0, 64});
    next = pushed.size() / 2;
    run_ticks(1);
    EXPECT_FLOAT_EQ(pushed[2 * next], 0.25f * (64.0f / 127.0f) * (64.0f / 127.0f) * 1.5f);
}

// Stopping lets go of the notes but goes on rendering, so that they can fade out: the level stays
// at 0.25 x 1.5 afterwards. Stopped is status 8, different from the 2 that ending the sequence
// gives.
TEST_F(Sequences, AStoppedSequenceKeepsRenderingItsTails) {
    uint32_t handle = play("long_note");
    run_ticks(2);
    lib(soundlib_stop_sequence, {handle});
    EXPECT_EQ(log->calls.back().what, "release");
    std::size_t next = pushed.size() / 2;
    run_ticks(2);
    EXPECT_FLOAT_EQ(pushed[2 * next], 0.25f * 1.5f);
    EXPECT_EQ(lib(soundlib_sequence_status, {handle}), 8u);
    lib(soundlib_end_sequence, {handle});
    EXPECT_EQ(lib(soundlib_sequence_status, {handle}), 2u);
}

} // namespace
} // namespace recomp
