// DirectSound through its vtable slots, with the slot order and record layouts of the mingw-w64
// headers, and the DirectSound step of the mixer with constant signals.
#include "audio_fixture.h"

#include "host/dsound/dsound.h"

#include <cmath>

namespace recomp {
namespace {

using testing::AudioTest;
using testing::Probe;
using testing::probe;
using testing::pushed;

// Each test starts with one live DirectSound object and works on it as the game would: arguments
// go on the guest stack, the method is found through the object's vtable, and results come back
// through guest memory. The helpers wrap those calls, while data_of and fill16 reach into the
// host's buffer records for what the interface doesn't show.
class DirectSound : public AudioTest {
protected:
    // The four scratch areas lie 0x100 apart. create_buffer clears only 0x40 bytes of the
    // description, and the longest result, Lock's four words at values, takes 16 bytes, so none
    // runs into the next.
    static constexpr uint32_t out = scratch + 0x100;
    static constexpr uint32_t description = scratch + 0x200;
    static constexpr uint32_t format = scratch + 0x300;
    static constexpr uint32_t values = scratch + 0x400;

    void SetUp() override {
        AudioTest::SetUp();
        EXPECT_EQ(call(DirectSoundCreate, {0, out, 0}), 0u);
        // The callee removes its own arguments: 4 bytes of return address plus three 4-byte
        // arguments make 16.
        EXPECT_EQ(esp_rise, 16u);
        direct_sound = read_u32(ctx(), out);
    }

    // Returns the guest address of the new object, which is also its key in
    // host->audio.sound_buffers. The address passes through out, which the next creation
    // overwrites. Of the format only channels, rate and bits are written, so a test can't count on
    // its other fields.
    uint32_t create_buffer(uint32_t bytes, uint32_t channels, uint32_t rate, uint32_t bits,
                           uint32_t flags = 0) {
        fill_guest(ctx(), description, 0, 0x40);
        write_u32(ctx(), description + probe(Probe::dsbufferdesc_flags), flags);
        write_u32(ctx(), description + probe(Probe::dsbufferdesc_bytes), bytes);
        write_u32(ctx(), description + probe(Probe::dsbufferdesc_format), format);
        write_u16(ctx(), format + probe(Probe::waveformatex_channels), uint16_t(channels));
        write_u32(ctx(), format + probe(Probe::waveformatex_rate), rate);
        write_u16(ctx(), format + probe(Probe::waveformatex_bits), uint16_t(bits));
        EXPECT_EQ(method(direct_sound, probe(Probe::ds_create_sound_buffer), {description, out, 0}),
                  0u);
        return read_u32(ctx(), out);
    }

    uint32_t data_of(uint32_t buffer) { return host->audio.sound_buffers.at(buffer).data; }

    // The marker is written first so that a getter which reports success without storing anything
    // hands back 0xDEADBEEF and not the previous call's result.
    uint32_t get(uint32_t buffer, Probe slot) {
        write_u32(ctx(), values, 0xDEADBEEF);
        EXPECT_EQ(method(buffer, probe(slot), {values}), 0u);
        return read_u32(ctx(), values);
    }

    // The result is in bytes, not frames. The play and write cursors are asked for together and
    // must agree, so one value stands for both.
    uint32_t position(uint32_t buffer) {
        EXPECT_EQ(method(buffer, probe(Probe::dsb_get_current_position), {values, values + 4}), 0u);
        EXPECT_EQ(read_u32(ctx(), values), read_u32(ctx(), values + 4));
        return read_u32(ctx(), values);
    }

    void play(uint32_t buffer, bool looping) {
        EXPECT_EQ(method(buffer, probe(Probe::dsb_play),
                         {0, 0, looping ? probe(Probe::dsbplay_looping) : 0}),
                  0u);
    }

    // Fills a 16-bit buffer with one constant frame.
    void fill16(uint32_t buffer, int16_t left, int16_t right) {
        // Takes the data as stereo, 4 bytes a frame. A trailing piece shorter than a frame is left
        // untouched: with 6 bytes only bytes 0 to 3 are written.
        const auto& state = host->audio.sound_buffers.at(buffer);
        for (uint32_t at = 0; at + 4 <= state.length; at += 4) {
            write_u16(ctx(), state.data + at, uint16_t(left));
            write_u16(ctx(), state.data + at + 2, uint16_t(right));
        }
    }

    uint32_t direct_sound = 0;
};

TEST_F(DirectSound, VtablesHaveTheSystemsSlotCountsAndAreBuiltOnce) {
    EXPECT_EQ(probe(Probe::ds_slots), 11u);
    EXPECT_EQ(probe(Probe::dsb_slots), 21u);
    uint32_t vtable = read_u32(ctx(), direct_sound);
    EXPECT_EQ(vtable, host->audio.direct_sound_vtable);
    EXPECT_EQ(call(DirectSoundCreate, {0, out, 0}), 0u);
    // A second creation gives a new object, but its first word must point to the same vtable as
    // the first object's.
    EXPECT_NE(read_u32(ctx(), out), direct_sound);
    EXPECT_EQ(read_u32(ctx(), read_u32(ctx(), out)), vtable);
    // A slot without a handler stays so: its thunk stops the game by its name.
    uint32_t query = read_u32(ctx(), vtable);
    // A slot holds a thunk address, and its distance from thunk_base is the index into the import
    // table. Slot 0 is at offset 0x0, which is where the number in the name comes from.
    EXPECT_EQ(ctx().imports.at(query - thunk_base).handler, nullptr);
    EXPECT_EQ(ctx().imports.at(query - thunk_base).name, "IDirectSound method 0x0");
}

TEST_F(DirectSound, EveryMethodRemovesThisAndItsArguments) {
    uint32_t buffer = create_buffer(64, 2, 22050, 16);
    // Each entry lists the arguments without the object itself. AddRef at the head raises the
    // count to 2 and Release at the end takes it back to 1, so the buffer stays registered through
    // the whole table.
    const std::pair<Probe, std::vector<uint32_t>> buffer_methods[] = {
        {Probe::dsb_add_ref, {}},
        {Probe::dsb_get_current_position, {values, values}},
        {Probe::dsb_get_volume, {values}},
        {Probe::dsb_get_pan, {values}},
        {Probe::dsb_get_frequency, {values}},
        {Probe::dsb_get_status, {values}},
        {Probe::dsb_lock, {0, 4, values, values + 4, values + 8, values + 12, 0}},
        {Probe::dsb_play, {0, 0, 0}},
        {Probe::dsb_set_current_position, {0}},
        {Probe::dsb_set_volume, {0}},
        {Probe::dsb_set_pan, {0}},
        {Probe::dsb_set_frequency, {0}},
        {Probe::dsb_stop, {}},
        {Probe::dsb_unlock, {0, 0, 0, 0}},
        {Probe::dsb_restore, {}},
        {Probe::dsb_release, {}},
    };
    for (const auto& [slot, args] : buffer_methods) {
        // The stack is built by hand because the argument count differs from row to row: arguments
        // from last to first, then the object, then the return address.
        uint32_t before = ctx().esp;
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            push32(ctx(), *it);
        uint32_t vtable = read_u32(ctx(), buffer);
        uint32_t thunk = read_u32(ctx(), vtable + probe(slot));
        push32(ctx(), buffer);
        push32(ctx(), return_address);
        uint32_t entry = ctx().esp;
        ctx().imports.at(thunk - thunk_base).handler(ctx());
        // One word for the return address, one for the object and one per argument. Lock with its
        // seven arguments must raise esp by 4 + 4 * 8 = 36.
        EXPECT_EQ(ctx().esp - entry, 4 + 4 * (args.size() + 1)) << probe(slot);
        // Puts the stack back whatever the handler removed, so one wrong method doesn't shift the
        // rows after it.
        ctx().esp = before;
    }
    // Here the count includes the object, so SetCooperativeLevel with its two arguments has 3
    // words and raises esp by 16. AddRef runs before Release, which keeps the object's count where
    // it was for the last call.
    const std::pair<Probe, uint32_t> direct_sound_methods[] = {
        {Probe::ds_add_ref, 1}, {Probe::ds_release, 1}, {Probe::ds_set_cooperative_level, 3}};
    for (auto [slot, words] : direct_sound_methods) {
        std::vector<uint32_t> args(words - 1, 0);
        if (words == 1)
            method(direct_sound, probe(slot), {});
        else
            method(direct_sound, probe(slot), {0, 0});
        EXPECT_EQ(esp_rise, 4 + 4 * words) << probe(slot);
    }
}

TEST_F(DirectSound, LockSplitsAtTheEndOfTheBuffer) {
    uint32_t buffer = create_buffer(4000, 2, 22050, 16);
    uint32_t data = data_of(buffer);
    struct Case {
        uint32_t offset, bytes;
        uint32_t first_at, first, second_at, second;
    };
    // The offset is taken modulo the length and the size is cut to the length before the split.
    // For {1000, 9000} the size becomes 4000: 3000 bytes reach the end and 1000 continue at the
    // start. Offset 5000 in 4000 bytes becomes 1000. When nothing wraps, the second pointer and
    // size must be written as 0.
    const Case cases[] = {
        {3000, 2000, data + 3000, 1000, data, 1000},
        {5000, 100, data + 1000, 100, 0, 0},
        {0, 4000, data, 4000, 0, 0},
        {0, 9000, data, 4000, 0, 0}, // cut to the buffer's length
        {1000, 9000, data + 1000, 3000, data, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(method(buffer, probe(Probe::dsb_lock),
                         {c.offset, c.bytes, values, values + 4, values + 8, values + 12, 0}),
                  0u);
        EXPECT_EQ(read_u32(ctx(), values), c.first_at);
        EXPECT_EQ(read_u32(ctx(), values + 4), c.first);
        EXPECT_EQ(read_u32(ctx(), values + 8), c.second_at);
        EXPECT_EQ(read_u32(ctx(), values + 12), c.second);
    }
    // The second pair is optional.
    EXPECT_EQ(method(buffer, probe(Probe::dsb_lock), {3000, 2000, values, values + 4, 0, 0, 0}),
              0u);
}

TEST_F(DirectSound, AOneShotBufferPlaysItsLengthThenStopsAtZero) {
    uint32_t buffer = create_buffer(11025, 1, 11025, 8);
    // 8-bit samples are unsigned around 0x80, so 0xC0 gives (192 - 128) / 128 = 0.5.
    fill_guest(ctx(), data_of(buffer), 0xC0, 11025); // +0.5
    play(buffer, false);
    EXPECT_EQ(get(buffer, Probe::dsb_get_status), probe(Probe::dsbstatus_playing));
    // Four quarter-second ticks play the whole second of data, and the fifth shows what follows
    // the end. A quarter second is also the most that one tick mixes, so longer steps would lose
    // frames.
    for (int i = 0; i < 4; ++i)
        tick_after(250 * ms);
    tick_after(250 * ms);
    ASSERT_EQ(pushed_frames(), 5u * 11025);
    std::size_t sounding = 0;
    for (std::size_t frame = 0; frame < pushed_frames(); ++frame) {
        if (pushed[2 * frame] != 0.0f) {
            EXPECT_EQ(pushed[2 * frame], 0.5f) << frame;
            EXPECT_EQ(pushed[2 * frame + 1], 0.5f) << frame;
            ++sounding;
        }
    }
    // 11025 source frames at a quarter of the output rate are each heard for four output frames.
    // Values of exactly 0.5 also show that nothing is blended or faded at the ends.
    EXPECT_EQ(sounding, 44100u);
    EXPECT_EQ(get(buffer, Probe::dsb_get_status), 0u);
    EXPECT_EQ(position(buffer), 0u);
    // The last tick was silent, so the peak has to outlast the tick that set it.
    EXPECT_EQ(host->audio.sound_peak, 0.5f);
}

TEST_F(DirectSound, StopKeepsThePositionAndPlayResumesThere) {
    uint32_t buffer = create_buffer(44100 * 4, 2, 44100, 16);
    play(buffer, false);
    tick_after(100 * ms);
    EXPECT_EQ(method(buffer, probe(Probe::dsb_stop), {}), 0u);
    // 100 ms at 44100 Hz is 4410 frames of 4 bytes. The tick after this one must not move a
    // stopped buffer.
    EXPECT_EQ(position(buffer), 4410u * 4);
    tick_after(100 * ms);
    EXPECT_EQ(position(buffer), 4410u * 4);
    play(buffer, true);
    EXPECT_EQ(get(buffer, Probe::dsb_get_status),
              probe(Probe::dsbstatus_playing) | probe(Probe::dsbstatus_looping));
    tick_after(100 * ms);
    // Play doesn't rewind: another 4410 frames are added to the 4410 at which the buffer stopped.
    EXPECT_EQ(position(buffer), 8820u * 4);
}

TEST_F(DirectSound, ALoopingBufferMovesByExactlyItsRateAtEveryTickRate) {
    for (uint64_t step : {40 * us, 1 * ms}) {
        SCOPED_TRACE(step);
        // Starts again with a fresh clock and mixer, as the position must not carry over from the
        // previous step length.
        SetUp();
        // 1.5 s of 16-bit stereo at 22050 Hz: after 1 s the position is 22050 frames.
        uint32_t buffer = create_buffer(33075 * 4, 2, 22050, 16);
        play(buffer, true);
        for (uint64_t t = 0; t < second; t += step)
            tick_after(step);
        // The tolerance of 4 bytes is one source frame. A 40 us step is about 1.76 output frames,
        // so a fraction dropped at each tick would add up to far more than that over 25000 ticks.
        EXPECT_NEAR(double(position(buffer)), 22050.0 * 4, 4.0);
        for (uint64_t t = 0; t < second; t += step)
            tick_after(step);
        // Two seconds make 44100 source frames, and one pass of 33075 is taken off, leaving 11025
        // frames or 44100 bytes.
        EXPECT_NEAR(double(position(buffer)), (44100.0 - 33075.0) * 4, 4.0);
    }
}

TEST_F(DirectSound, VolumeAndPanGainsInHundredthsOfADecibel) {
    struct Case {
        int32_t volume, pan;
        float left, right;
    };
    // The gain is 10^(value / 2000), so -2000 gives 0.1 and -10000 gives 1e-5. A positive pan
    // lowers the left side and a negative one the right, multiplied with the volume: volume -2000
    // with pan 2000 leaves 0.1 * 0.1 = 0.01 on the left.
    const Case cases[] = {
        {0, 0, 1.0f, 1.0f},         {0, 10000, 1e-5f, 1.0f},
        {0, -10000, 1.0f, 1e-5f},   {-2000, 0, 0.1f, 0.1f},
        {-10000, 0, 1e-5f, 1e-5f},  {-30000, 0, 1e-5f, 1e-5f}, // the volume is clamped at -10000
        {-2000, 2000, 0.01f, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        SCOPED_TRACE(c.pan);
        SetUp();
        uint32_t buffer = create_buffer(400, 2, 44100, 16);
        fill16(buffer, 16384, 16384); // 0.5 both sides
        method(buffer, probe(Probe::dsb_set_volume), {uint32_t(c.volume)});
        method(buffer, probe(Probe::dsb_set_pan), {uint32_t(c.pan)});
        // The getters return what was set, so -30000 reads back unchanged although the gain treats
        // it as -10000.
        EXPECT_EQ(int32_t(get(buffer, Probe::dsb_get_volume)), c.volume);
        EXPECT_EQ(int32_t(get(buffer, Probe::dsb_get_pan)), c.pan);
        play(buffer, true);
        tick_after(ms);
        ASSERT_GT(pushed_frames(), 0u);
        // The tolerance is relative, one part in ten thousand, since a fixed one would let a gain
        // of 1e-5 pass as silence.
        EXPECT_NEAR(pushed[0], 0.5f * c.left, 0.5f * c.left * 1e-4f);
        EXPECT_NEAR(pushed[1], 0.5f * c.right, 0.5f * c.right * 1e-4f);
    }
}

TEST_F(DirectSound, APartialLastFramePlaysWithItsMissingHalfSilent) {
    uint32_t buffer = create_buffer(6, 2, 44100, 16);
    fill16(buffer, 8192, 16384);
    // Six bytes are one and a half frames. fill16 wrote the whole frame, and this adds the left
    // half of the second one.
    write_u16(ctx(), data_of(buffer) + 4, uint16_t(-8192));
    play(buffer, false);
    tick_after(ms);
    ASSERT_GE(pushed_frames(), 3u);
    EXPECT_EQ(pushed[0], 0.25f);
    EXPECT_EQ(pushed[1], 0.5f);
    EXPECT_EQ(pushed[2], -0.25f);
    EXPECT_EQ(pushed[3], 0.0f); // the right half lies past the data
    EXPECT_EQ(pushed[4], 0.0f);
    EXPECT_EQ(get(buffer, Probe::dsb_get_status), 0u);
}

TEST_F(DirectSound, AnEmptyLoopingBufferStaysSilentAndNeverStops) {
    uint32_t buffer = create_buffer(0, 2, 22050, 16);
    // An empty buffer still gets a data address, unlike a primary buffer, whose data is 0.
    EXPECT_NE(data_of(buffer), 0u);
    EXPECT_EQ(host->audio.sound_buffers.at(buffer).length, 0u);
    play(buffer, true);
    // Wrapping by a length of 0 makes no progress, so these ticks must return, push silence and
    // leave both status bits set.
    for (int i = 0; i < 10; ++i)
        tick_after(100 * ms);
    for (float sample : pushed)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(get(buffer, Probe::dsb_get_status),
              probe(Probe::dsbstatus_playing) | probe(Probe::dsbstatus_looping));
}

TEST_F(DirectSound, NoNaNOrOverrangeSampleReachesTheDevice) {
    struct Case {
        const char* name;
        uint32_t volume;
        int16_t left, right;
        float pushed_left, pushed_right;
    };
    // A positive volume amplifies: 2000 is a gain of 10, and 5571 / 32768 is about 0.17, so the
    // product of 1.7 is cut to 1. At 0x7FFFFFFF the power of ten is beyond a float's range.
    const Case cases[] = {
        // An unchecked volume gives an infinite gain, and silence times infinity is NaN.
        {"infinite gain on silence", 0x7FFFFFFF, 0, 0, 0.0f, 0.0f},
        {"infinite gain on a signal", 0x7FFFFFFF, 8192, -8192, 1.0f, -1.0f},
        {"ten times 0.17", 2000, 5571, -5571, 1.0f, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        uint32_t buffer = create_buffer(400, 2, 44100, 16);
        fill16(buffer, c.left, c.right);
        method(buffer, probe(Probe::dsb_set_volume), {c.volume});
        play(buffer, true);
        tick_after(ms);
        ASSERT_GT(pushed_frames(), 0u);
        // NaN compares unequal to everything, so this equality check catches it as well as values
        // out of range.
        for (std::size_t i = 0; i < pushed.size(); i += 2) {
            ASSERT_EQ(pushed[i], c.pushed_left) << i;
            ASSERT_EQ(pushed[i + 1], c.pushed_right) << i;
        }
        EXPECT_EQ(get(buffer, Probe::dsb_get_volume), c.volume);
    }
}

TEST_F(DirectSound, GettersAndTheRecordsLife) {
    uint32_t buffer = create_buffer(1000, 1, 11025, 8);
    EXPECT_EQ(read_u8(ctx(), data_of(buffer)), 0x80); // unsigned silence
    EXPECT_EQ(get(buffer, Probe::dsb_get_frequency), 11025u);
    // A frequency of 0 stands for the rate the buffer was created with, here 11025.
    method(buffer, probe(Probe::dsb_set_frequency), {0});
    EXPECT_EQ(get(buffer, Probe::dsb_get_frequency), 11025u);
    method(buffer, probe(Probe::dsb_set_frequency), {8000});
    EXPECT_EQ(get(buffer, Probe::dsb_get_frequency), 8000u);
    // The position is stored as given, with no wrap and no check against the 1000 bytes of data.
    method(buffer, probe(Probe::dsb_set_current_position), {0xFFFFFFF0});
    EXPECT_EQ(position(buffer), 0xFFFFFFF0u);
    EXPECT_EQ(method(buffer, probe(Probe::dsb_add_ref), {}), 2u);
    EXPECT_EQ(method(buffer, probe(Probe::dsb_release), {}), 1u);
    EXPECT_EQ(method(buffer, probe(Probe::dsb_release), {}), 0u);
    EXPECT_FALSE(host->audio.sound_buffers.contains(buffer));
    // Releasing an object that is already gone must give 0 again, without wrapping the count below
    // zero or bringing the record back.
    EXPECT_EQ(method(buffer, probe(Probe::dsb_release), {}), 0u);
    EXPECT_FALSE(host->audio.sound_buffers.contains(buffer));
    // A released object answers from a fresh empty record and is never mixed.
    EXPECT_EQ(get(buffer, Probe::dsb_get_frequency), 0u);
    play(buffer, false);
    tick_after(ms);
    EXPECT_EQ(host->audio.sound_peak, 0.0f);
}

TEST_F(DirectSound, APrimaryBufferHasNoData) {
    uint32_t primary = create_buffer(0, 2, 44100, 16, probe(Probe::dsbcaps_primarybuffer));
    EXPECT_EQ(data_of(primary), 0u);
    // With data at 0 there is nothing to read, yet the buffer must count as playing and survive a
    // tick.
    play(primary, true);
    tick_after(ms);
    EXPECT_EQ(get(primary, Probe::dsb_get_status),
              probe(Probe::dsbstatus_playing) | probe(Probe::dsbstatus_looping));
}

TEST_F(DirectSound, APositionFarPastTheEndReadsSilenceNotAWrappedOffset) {
    // A looping buffer at a huge rate runs far past its end; frame 2^31 of 16-bit stereo lies
    // 2^33 bytes in, which a 32-bit offset takes for the start of the data.
    uint32_t buffer = create_buffer(16, 2, 1, 16);
    fill16(buffer, 8192, 8192);
    // Set in the host record because SetCurrentPosition takes only 32 bits. The position is in
    // bytes: (2^31 + 4) * 4 is 2^33 + 16, and one buffer length of 16 less is 2^33, whose low 32
    // bits are 0.
    host->audio.sound_buffers.at(buffer).position = (2147483648.0 + 4) * 4;
    play(buffer, true);
    // 30 us is about 1.3 frames, so exactly one is mixed and it reads at the position set above.
    tick_after(30 * us);
    ASSERT_EQ(pushed_frames(), 1u);
    EXPECT_EQ(pushed[0], 0.0f);
    EXPECT_EQ(pushed[1], 0.0f);
}

} // namespace
} // namespace recomp
