// The mixer tick on a fake clock: how many frames each tick mixes, the recording and its WAV
// file (read back with python3's wave module and soxi), and what reaches the device.
#include "audio_fixture.h"

#include "host/audio/saturate.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace recomp {
namespace {

using testing::AudioTest;
using testing::captured_stdout;
using testing::command_output;
using testing::fake_now_ns;
using testing::pushed;

class MixerTick : public AudioTest {};

TEST_F(MixerTick, MixesTheWholeFramesTheClockHasReached) {
    struct Case {
        const char* name;
        // The two lists run in parallel and must have the same length, since one index serves
        // both.
        std::vector<uint64_t> gaps_ns;
        std::vector<std::size_t> frames_pushed; // total after each tick
    };
    // Three ticks of 10 us reach 30 us, which holds one whole frame. A gap of 3 s is cut to 44100
    // / 4 = 11025 frames and the rest is dropped, so a following millisecond adds just its own 44
    // frames and none of the backlog.
    const Case cases[] = {
        // A frame is 22.68 us: short ticks add up until one is due.
        {"sub-frame ticks", {10 * us, 10 * us, 10 * us}, {0, 0, 1}},
        {"a stall is cut to a quarter second", {3 * second}, {11025}},
        {"the clock restarts after a stall", {3 * second, 1 * ms}, {11025, 11025 + 44}},
        {"one millisecond", {ms, ms, ms}, {44, 88, 132}},
        {"no time", {0}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (std::size_t i = 0; i < c.gaps_ns.size(); ++i) {
            tick_after(c.gaps_ns[i]);
            EXPECT_EQ(pushed_frames(), c.frames_pushed[i]) << "tick " << i;
        }
    }
}

TEST_F(MixerTick, OneSecondIsFortyFourThousandOneHundredFramesAtEveryTickRate) {
    // These steps cover ticks shorter than a frame, one that doesn't divide a second and one
    // exactly at the quarter-second limit. Anything longer would be cut and miss the total.
    for (uint64_t step : {10 * us, 40 * us, 100 * us, 1 * ms, 7 * ms + 3, 250 * ms}) {
        SCOPED_TRACE(step);
        SetUp();
        uint64_t end = fake_now_ns + second;
        while (fake_now_ns + step <= end)
            tick_after(step);
        // Fills up what is left of the second: after 142 steps of 7000003 ns that is 5999574 ns.
        // For steps that divide the second it is a tick of length 0.
        tick_after(end - fake_now_ns);
        EXPECT_NEAR(static_cast<double>(pushed_frames()), 44100.0, 1.0);
    }
}

TEST_F(MixerTick, HeadlessRunsOpenNoDeviceYetMix) {
    setenv("RECOMP_HEADLESS", "1", 1);
    // The state is reset so that the output is opened anew with the variable in place.
    host->audio = AudioState{};
    open_audio_output(*host);
    // The flag is set although there is no stream, so it tells that opening was dealt with, not
    // that a device exists.
    EXPECT_TRUE(host->audio.output_opened);
    EXPECT_EQ(host->audio.stream, nullptr);
    EXPECT_EQ(host->audio.put_stream_data, nullptr);
    // The environment belongs to the whole process, and tests that run later would otherwise be
    // headless too.
    unsetenv("RECOMP_HEADLESS");
}

TEST(SaturatingCast, GivesTheNearestEndAndZeroForNaN) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_cast<int32_t>(nan), 0);
    EXPECT_EQ(saturating_cast<int32_t>(-inf), INT32_MIN);
    EXPECT_EQ(saturating_cast<int32_t>(3e9), INT32_MAX);
    EXPECT_EQ(saturating_cast<int32_t>(-2.9), -2);
    // Fractions are cut toward zero, so a value just below the top of the range must be truncated
    // and not pushed to the end.
    EXPECT_EQ(saturating_cast<int32_t>(2147483646.9), 2147483646);
    EXPECT_EQ(saturating_cast<uint32_t>(-1.0), 0u);
    EXPECT_EQ(saturating_cast<uint32_t>(4294967295.5), 4294967295u);
    EXPECT_EQ(saturating_cast<uint64_t>(1e30), UINT64_MAX);
    // This is 2^64 - 2048, the largest double below 2^64. UINT64_MAX itself rounds up to 2^64 as a
    // double, so the limit has to be compared with care at this edge.
    EXPECT_EQ(saturating_cast<uint64_t>(18446744073709549568.0), 18446744073709549568ull);
    EXPECT_EQ(saturating_cast<int16_t>(32767.9), 32767);
    EXPECT_EQ(saturating_cast<int16_t>(-32767.0), -32767);
    EXPECT_EQ(clamp_sample(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(clamp_sample(1.7f), 1.0f);
    EXPECT_EQ(clamp_sample(-inf), -1.0f);
}

// Gives each test a folder of its own, named after the process and the test, so test processes
// running side by side don't write to the same files.
class Recording : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("audio_recording_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers are reused, so a folder left by an interrupted run may still be there.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string wav_path(const char* name) { return (folder / name).string(); }

    // nchannels, sampwidth, framerate, nframes and the first samples, as python3's wave reads them.
    static std::string python_wave(const std::string& path) {
        // At most six samples are printed, which is three stereo frames. With no frames the line
        // ends after the count.
        return command_output(
            "python3 -c \"import wave,struct,sys; w=wave.open(sys.argv[1]); "
            "n=w.getnframes(); d=w.readframes(n); "
            "s=struct.unpack('<%dh' % (len(d)//2), d); "
            "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, *s[:6])\" " +
            path);
    }

    std::filesystem::path folder;
};

TEST_F(Recording, ZeroSecondsWritesTheEmptyFileAtTheNextMixingTick) {
    std::string path = wav_path("empty.wav");
    start_sound_recording(ctx(), path, 0.0);
    // 10 us is less than a frame, so this tick mixes nothing and the recording isn't looked at
    // yet. The next brings the clock to 30 us, one frame is mixed, and the target of 0 is already
    // met.
    std::string out = captured_stdout([&] { tick_after(10 * us); });
    EXPECT_EQ(out, "");
    out = captured_stdout([&] { tick_after(20 * us); });
    EXPECT_EQ(out, "sound saved as " + path + "\n");
    // Just the header: the frame that triggered the save isn't in the file.
    EXPECT_EQ(std::filesystem::file_size(path), 44u);
    EXPECT_EQ(python_wave(path), "2 2 44100 0\n");
    EXPECT_FALSE(host->audio.recording);
}

TEST_F(Recording, OneSecondEndsAfterExactlyItsFramesAndPassesSoxi) {
    std::string path = wav_path("one.wav");
    start_sound_recording(ctx(), path, 1.0);
    std::string out = captured_stdout([&] {
        for (int i = 0; i < 7; ++i) // 1.05 s: the last tick mixes past the target
            tick_after(150 * ms);
    });
    EXPECT_EQ(out, "sound saved as " + path + "\n");
    // 1.05 s mixes 46305 frames, but only 44100 of 4 bytes each are kept after the 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 44100u * 4);
    EXPECT_EQ(python_wave(path), "2 2 44100 44100 0 0 0 0 0 0\n");
    EXPECT_EQ(command_output("soxi -s " + path), "44100\n");
    EXPECT_EQ(command_output("soxi -r " + path), "44100\n");
    EXPECT_EQ(command_output("soxi -c " + path), "2\n");
    EXPECT_EQ(command_output("soxi -b " + path), "16\n");
}

TEST_F(Recording, ArmingAgainDiscardsTheCaptureSoFar) {
    std::string first = wav_path("first.wav");
    std::string second_path = wav_path("second.wav");
    start_sound_recording(ctx(), first, 0.5);
    tick_after(200 * ms);
    // The first recording had 8820 of its 22050 frames. Arming again drops them without writing a
    // file, and the new count starts at 0.
    start_sound_recording(ctx(), second_path, 0.1);
    std::string out = captured_stdout([&] { tick_after(200 * ms); });
    EXPECT_EQ(out, "sound saved as " + second_path + "\n");
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(python_wave(second_path), "2 2 44100 4410 0 0 0 0 0 0\n");
}

TEST_F(Recording, AFolderAsTargetIsReportedAndDropped) {
    std::string path = folder.string();
    start_sound_recording(ctx(), path, 0.0);
    std::string out = captured_stdout([&] { tick_after(ms); });
    EXPECT_EQ(out, "sound not saved as " + path + ": Is a directory\n");
    // A failed save also ends the recording, so the message isn't repeated at each later tick.
    EXPECT_FALSE(host->audio.recording);
}

TEST_F(Recording, TheTargetNeverWrapsAndFitsTheFilesSizes) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Seconds times 44100 is truncated: 0.99999 gives 44099.56 and so 44099. Negative times and
    // NaN give 0. The last two rows sit on both sides of the limit: 24347 s is 1073702700 frames,
    // and 24348 s would be 1073746800.
    const std::pair<double, uint64_t> cases[] = {
        {1.0, 44100},
        {0.99999, 44099},
        {-3.0, 0},
        {nan, 0},
        // 2^63 frames and more once wrapped the doubled target; a WAV holds this many at most.
        {3e14, max_recording_frames},
        {1e300, max_recording_frames},
        {std::numeric_limits<double>::infinity(), max_recording_frames},
        {24347.0, 24347ull * 44100},
        {24348.0, max_recording_frames},
    };
    for (auto [seconds, frames] : cases) {
        // Each call replaces the recording before it, and no tick runs here, so x.wav is never
        // written.
        start_sound_recording(ctx(), "x.wav", seconds);
        ASSERT_TRUE(host->audio.recording);
        EXPECT_EQ(host->audio.recording->target_frames, frames) << seconds;
    }
    EXPECT_EQ(max_recording_frames, 1'073'741'814u);
    // The size field in the header counts 36 bytes plus the data and has 32 bits. At the maximum
    // it is 4294967292, and one more frame would overflow it.
    EXPECT_LE(36 + 4 * max_recording_frames, 0xFFFFFFFFu);
}

TEST_F(Recording, SamplesAreClampedAndTruncatedToSixteenBits) {
    std::string path = wav_path("samples.wav");
    const float samples[] = {1.7f, -1.0f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                             -3.0f};
    std::string bytes = wav_file_bytes(samples);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // python3 opens the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // 0.5 x 32767 = 16383.5 is truncated toward zero both ways.
    EXPECT_EQ(python_wave(path), "2 2 44100 3 32767 -32767 16383 -16383 0 -32767\n");
}

} // namespace
} // namespace recomp
