// Audio streams through SDL2's disk driver: what is put into the stream must come out in the
// file the driver writes (float32 stereo at 44100 Hz).

#include "support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

using sdl3_test::sdl3;

constexpr int device_rate = 44100;

std::vector<float> read_floats(std::string const& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

class Sdl3StandinAudio : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        output = folder.path + "/out.raw";
        setenv("SDL_AUDIO_DRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        // No pause between buffers: the driver writes as fast as it is fed.
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        ASSERT_TRUE(sdl3().SDL_Init(SDL_INIT_AUDIO)) << sdl3().SDL_GetError();
    }

    void TearDown() override { sdl3().SDL_QuitSubSystem(SDL_INIT_AUDIO); }

    // Plays what was put into the stream until at most `left` bytes are queued, and closes it so
    // that the file is complete.
    void play_out(SDL_AudioStream* stream, int left = 0) {
        ASSERT_TRUE(sdl3().SDL_ResumeAudioStreamDevice(stream));
        EXPECT_TRUE(
            sdl3_test::wait_until([&] { return sdl3().SDL_GetAudioStreamQueued(stream) <= left; },
                                  std::chrono::seconds(30)));
        sdl3().SDL_DestroyAudioStream(stream);
    }

    sdl3_test::TemporaryFolder folder;
    std::string output;
};

TEST_F(Sdl3StandinAudio, FloatStereoToneComesOutUnchanged) {
    SDL_AudioSpec spec{SDL_AUDIO_F32, 2, device_rate};
    SDL_AudioStream* stream = sdl3().SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK,
                                                               &spec, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << sdl3().SDL_GetError();

    // One second of 440 Hz on the left and 660 Hz on the right.
    std::vector<float> tone(device_rate * 2);
    for (int frame = 0; frame < device_rate; ++frame) {
        double t = static_cast<double>(frame) / device_rate;
        tone[frame * 2] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
        tone[frame * 2 + 1] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 660 * t));
    }
    // Paused, like SDL3's: nothing is consumed until the device is resumed.
    ASSERT_TRUE(sdl3().SDL_PutAudioStreamData(stream, tone.data(),
                                              static_cast<int>(tone.size() * sizeof(float))));
    EXPECT_EQ(sdl3().SDL_GetAudioStreamQueued(stream),
              static_cast<int>(tone.size() * sizeof(float)));
    // Half a frame is refused.
    EXPECT_FALSE(sdl3().SDL_PutAudioStreamData(stream, tone.data(), 6));
    play_out(stream);

    auto written = read_floats(output);
    // The tone starts at its first non-silent sample and every sample is there bit for bit.
    std::size_t start = 0;
    while (start < written.size() && written[start] == 0.0f && written[start + 1] == 0.0f)
        start += 2;
    // The first frame of the tone is 0 on both sides; the tone starts one frame earlier.
    ASSERT_GE(start, 2u);
    start -= 2;
    ASSERT_GE(written.size(), start + tone.size());
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), written.begin() + static_cast<long>(start)));
}

TEST_F(Sdl3StandinAudio, OtherFormatsAreConvertedToTheDeviceFormat) {
    // Mono 16-bit at 22050 Hz: a second of it is a second of stereo float at 44100 Hz.
    SDL_AudioSpec spec{SDL_AUDIO_S16, 1, 22050};
    SDL_AudioStream* stream = sdl3().SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK,
                                                               &spec, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << sdl3().SDL_GetError();
    std::vector<Sint16> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<Sint16>(16000 * std::sin(2 * std::numbers::pi * 500 * i / 22050.0));
    ASSERT_TRUE(sdl3().SDL_PutAudioStreamData(stream, tone.data(),
                                              static_cast<int>(tone.size() * sizeof(Sint16))));
    // Counted in the caller's bytes, with what the resampler holds back.
    EXPECT_EQ(sdl3().SDL_GetAudioStreamQueued(stream),
              static_cast<int>(tone.size() * sizeof(Sint16)));
    // The resampler keeps the last frames until more follow, as SDL3's does: a little silence
    // carries the whole tone through.
    std::vector<Sint16> silence(2205);
    ASSERT_TRUE(sdl3().SDL_PutAudioStreamData(stream, silence.data(),
                                              static_cast<int>(silence.size() * sizeof(Sint16))));
    play_out(stream, static_cast<int>(silence.size() * sizeof(Sint16)) / 2);

    auto written = read_floats(output);
    std::size_t first = 0, last = 0;
    int crossings = 0;
    for (std::size_t i = 0; i + 1 < written.size() / 2; ++i) {
        float left = written[i * 2], right = written[i * 2 + 1];
        EXPECT_FLOAT_EQ(left, right);
        if (std::abs(left) > 0.01f) {
            if (first == 0)
                first = i;
            last = i;
        }
        if ((written[i * 2] < 0) != (written[(i + 1) * 2] < 0) && std::abs(left) < 0.2f)
            ++crossings;
    }
    double seconds = static_cast<double>(last - first) / device_rate;
    EXPECT_NEAR(seconds, 1.0, 0.01);
    // A 500 Hz tone crosses zero about 1000 times a second.
    EXPECT_NEAR(crossings, 1000, 10);

    // sox, as an independent measure, finds the same frequency.
    auto stat = sdl3_test::run_command(
        {"sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-r", "44100", "-c", "2", output,
         "-n", "remix", "1", "trim", std::to_string(static_cast<double>(first) / device_rate),
         "0.9", "stat"},
        sdl3_test::Stderr::Collect);
    ASSERT_EQ(stat.exit_code, 0) << stat.output;
    auto at = stat.output.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat.output;
    EXPECT_NEAR(std::atoi(stat.output.c_str() + at + 18), 500, 5);
}

// The device asks the callback for more whenever it runs short; the callback puts a continuous
// 440 Hz tone, mono 16-bit at 22050 Hz, so the converter runs on the device's thread too.
struct ToneSource {
    std::mutex mutex;
    long long frames_made = 0;
    int calls = 0;
    bool bad_request = false;
};

void make_tone(void* userdata, SDL_AudioStream* stream, int additional, int total) {
    auto& source = *static_cast<ToneSource*>(userdata);
    std::lock_guard lock(source.mutex);
    ++source.calls;
    if (additional <= 0 || additional % 2 != 0 || total < additional)
        source.bad_request = true;
    std::vector<Sint16> samples(static_cast<std::size_t>(additional) / 2);
    for (auto& sample : samples) {
        double t = static_cast<double>(source.frames_made++) / 22050;
        sample = static_cast<Sint16>(12000 * std::sin(2 * std::numbers::pi * 440 * t));
    }
    sdl3().SDL_PutAudioStreamData(stream, samples.data(), additional);
}

TEST_F(Sdl3StandinAudio, CallbackRefillsTheStreamWhenTheDeviceRunsShort) {
    SDL_AudioSpec spec{SDL_AUDIO_S16, 1, 22050};
    ToneSource source;
    SDL_AudioStream* stream = sdl3().SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK,
                                                               &spec, make_tone, &source);
    ASSERT_NE(stream, nullptr) << sdl3().SDL_GetError();
    ASSERT_TRUE(sdl3().SDL_ResumeAudioStreamDevice(stream));
    ASSERT_TRUE(sdl3_test::wait_until([&] {
        std::lock_guard lock(source.mutex);
        return source.frames_made >= 22050;
    }));
    sdl3().SDL_DestroyAudioStream(stream);
    {
        std::lock_guard lock(source.mutex);
        EXPECT_GT(source.calls, 1);
        EXPECT_FALSE(source.bad_request);
    }

    // The file holds an unbroken tone: zero crossings at 880 a second, from its start on.
    auto written = read_floats(output);
    std::size_t first = 0;
    while (first < written.size() / 2 && std::abs(written[first * 2]) < 0.01f)
        ++first;
    ASSERT_GT(written.size() / 2, first + device_rate / 2);
    int crossings = 0;
    for (std::size_t i = first; i < first + device_rate / 2; ++i) {
        if ((written[i * 2] < 0) != (written[(i + 1) * 2] < 0))
            ++crossings;
        EXPECT_LT(std::abs(written[i * 2]), 0.4f);
    }
    EXPECT_NEAR(crossings, 440, 4);
}

TEST_F(Sdl3StandinAudio, RefusesWhatItCannotPlay) {
    SDL_AudioSpec spec{SDL_AUDIO_F32, 2, device_rate};
    EXPECT_EQ(sdl3().SDL_OpenAudioDeviceStream(7, &spec, nullptr, nullptr), nullptr);
    EXPECT_STRNE(sdl3().SDL_GetError(), "");
    SDL_AudioSpec odd{0x1234, 2, device_rate};
    EXPECT_EQ(
        sdl3().SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &odd, nullptr, nullptr),
        nullptr);
}

} // namespace
