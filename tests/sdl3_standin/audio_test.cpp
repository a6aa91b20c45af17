// Audio streams through the disk driver: what is put into the stream comes out in the file the
// driver writes, in the format the stream asked for.

#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using sdl3_test::sdl3;

template <typename Sample>
std::vector<Sample> read_samples(std::string const& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<Sample> samples(bytes.size() / sizeof(Sample));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
    return samples;
}

// The first sample of `wanted` in `written`, past the silence the driver starts with.
template <typename Sample>
std::optional<std::size_t> find_start(std::vector<Sample> const& written,
                                      std::vector<Sample> const& wanted) {
    auto found = std::search(written.begin(), written.end(), wanted.begin(), wanted.end());
    if (found == written.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - written.begin());
}

// SDL3 reads the environment from a copy taken on first use, so the disk driver, its pace and a
// decoy under SDL2's name are set before the first call; each test names its file as a hint.
std::string const& scratch() {
    static sdl3_test::TemporaryFolder folder;
    return folder.path;
}

class Sdl3StandinAudio : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(scratch().empty());
        setenv("SDL_AUDIO_DRIVER", "disk", 1);
        // No pause between buffers: the driver writes as fast as it is fed.
        setenv("SDL_AUDIO_DISK_TIMESCALE", "0", 1);
        // SDL2's names mean nothing to SDL3.
        setenv("SDL_DISKAUDIOFILE", (scratch() + "/sdl2-name.raw").c_str(), 1);
    }

    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        output = folder.path + "/out.raw";
        ASSERT_TRUE(sdl3().SDL_SetHint("SDL_AUDIO_DISK_OUTPUT_FILE", output.c_str()));
        // The variable outweighs the hint: the driver keeps writing without pause.
        EXPECT_FALSE(sdl3().SDL_SetHint("SDL_AUDIO_DISK_TIMESCALE", "1"));
        ASSERT_TRUE(sdl3().SDL_Init(SDL_INIT_AUDIO)) << sdl3().SDL_GetError();
        // Set once SDL3 has started: never seen.
        setenv("SDL_AUDIO_DISK_OUTPUT_FILE", (scratch() + "/late.raw").c_str(), 1);
    }

    void TearDown() override {
        sdl3().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        unsetenv("SDL_AUDIO_DISK_OUTPUT_FILE");
        EXPECT_FALSE(std::filesystem::exists(scratch() + "/sdl2-name.raw"));
        EXPECT_FALSE(std::filesystem::exists(scratch() + "/late.raw"));
    }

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

// The device opens in the requested format, so what is put in is what the file holds, sample
// for sample, whatever the format.
TEST_F(Sdl3StandinAudio, FloatStereoToneComesOutUnchanged) {
    SDL_AudioSpec spec{SDL_AUDIO_F32, 2, 44100};
    SDL_AudioStream* stream = sdl3().SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK,
                                                               &spec, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << sdl3().SDL_GetError();

    // One second of 440 Hz on the left and 660 Hz on the right.
    std::vector<float> tone(44100 * 2);
    for (int frame = 0; frame < 44100; ++frame) {
        double t = static_cast<double>(frame) / 44100;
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

    auto written = read_samples<float>(output);
    auto start = find_start(written, tone);
    ASSERT_TRUE(start.has_value()) << written.size() << " samples written";
    EXPECT_EQ(*start % 2, 0u);
}

TEST_F(Sdl3StandinAudio, SixteenBitMonoOpensASixteenBitMonoDevice) {
    SDL_AudioSpec spec{SDL_AUDIO_S16, 1, 22050};
    SDL_AudioStream* stream = sdl3().SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK,
                                                               &spec, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << sdl3().SDL_GetError();
    std::vector<Sint16> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<Sint16>(16000 * std::sin(2 * std::numbers::pi * 500 * i / 22050.0));
    ASSERT_TRUE(sdl3().SDL_PutAudioStreamData(stream, tone.data(),
                                              static_cast<int>(tone.size() * sizeof(Sint16))));
    EXPECT_EQ(sdl3().SDL_GetAudioStreamQueued(stream),
              static_cast<int>(tone.size() * sizeof(Sint16)));
    play_out(stream);

    auto written = read_samples<Sint16>(output);
    auto start = find_start(written, tone);
    ASSERT_TRUE(start.has_value()) << written.size() << " samples written";

    // sox, as an independent measure, reads the file as 16-bit mono at 22050 Hz and finds the
    // tone's frequency.
    auto stat = sdl3_test::run_command(
        {"sox", "-t", "raw", "-e", "signed-integer", "-b", "16", "-r", "22050", "-c", "1", output,
         "-n", "trim", std::to_string(static_cast<double>(*start) / 22050), "0.9", "stat"},
        sdl3_test::Stderr::Collect);
    ASSERT_EQ(stat.exit_code, 0) << stat.output;
    auto at = stat.output.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat.output;
    EXPECT_NEAR(std::atoi(stat.output.c_str() + at + 18), 500, 5);
}

// The device asks the callback for more whenever it runs short; the callback puts a continuous
// 440 Hz tone, mono 16-bit at 22050 Hz, which is what the device plays.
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

    // The file holds an unbroken tone, 16-bit mono: zero crossings at 880 a second from its
    // start on.
    auto written = read_samples<Sint16>(output);
    std::size_t first = 0;
    while (first < written.size() && std::abs(written[first]) < 200)
        ++first;
    ASSERT_GT(written.size(), first + 22050 / 2);
    int crossings = 0;
    for (std::size_t i = first; i < first + 22050 / 2; ++i) {
        if ((written[i] < 0) != (written[i + 1] < 0))
            ++crossings;
        EXPECT_LE(std::abs(written[i]), 12000);
    }
    EXPECT_NEAR(crossings, 440, 4);
}

TEST_F(Sdl3StandinAudio, RefusesWhatItCannotPlay) {
    SDL_AudioSpec spec{SDL_AUDIO_F32, 2, 44100};
    EXPECT_EQ(sdl3().SDL_OpenAudioDeviceStream(7, &spec, nullptr, nullptr), nullptr);
    EXPECT_STRNE(sdl3().SDL_GetError(), "");
    SDL_AudioSpec odd{0x1234, 2, 44100};
    EXPECT_EQ(
        sdl3().SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &odd, nullptr, nullptr),
        nullptr);
}

} // namespace
