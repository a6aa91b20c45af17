// Ten seconds of the mixer's work: sixteen 16-bit stereo buffers with their gains and one Ogg
// Vorbis track. The anchor is a plain loop over host arrays with libvorbisfile decoding the
// track; the runtime mixes the buffers looping in guest memory and the track through the CD step,
// headless, in fake-clock ticks, and both mixes must agree within 10^-3.
#include "bench/support/check.h"
#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/audio/cd_audio.h"
#include "host/audio/mixer.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "loader/profile.h"
#include "sys/guest_memory.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace recomp;
using bench::at_least;
using bench::check_result;
using bench::Measure;

constexpr std::size_t frames = 441000; // 10 s
constexpr std::size_t buffer_count = 16;
constexpr float cd_gain = 0.7f; // the full music volume
constexpr uint64_t ns_per_second = 1'000'000'000;

struct Sources {
    std::vector<std::vector<int16_t>> buffers; // interleaved left, right
    std::vector<int32_t> volumes;              // hundredths of a decibel

    Sources() {
        uint32_t state = 0x2468ACE1;
        for (std::size_t b = 0; b < buffer_count; ++b) {
            std::vector<int16_t> samples(frames * 2);
            for (auto& sample : samples) {
                state = state * 1664525u + 1013904223u;
                // Small enough that the sum never reaches the clamp.
                sample = static_cast<int16_t>(static_cast<int32_t>(state >> 16) % 1000 - 500);
            }
            buffers.push_back(std::move(samples));
            volumes.push_back(-100 * static_cast<int32_t>(b));
        }
    }
};

const Sources& sources() {
    static Sources data;
    return data;
}

float gain_of(int32_t volume) {
    return static_cast<float>(std::pow(10.0, std::max(volume, -10000) / 2000.0));
}

// The plain mix: the buffers and the decoded track added into host floats. Empty when the track
// can't be decoded.
std::vector<float> mix_plainly() {
    const Sources& data = sources();
    std::vector<float> mix(frames * 2, 0.0f);
    for (std::size_t b = 0; b < buffer_count; ++b) {
        float gain = gain_of(data.volumes[b]);
        const int16_t* samples = data.buffers[b].data();
        for (std::size_t i = 0; i < frames * 2; ++i)
            mix[i] += samples[i] / 32768.0f * gain;
    }
    OggVorbis_File file;
    if (ov_fopen(BENCH_TRACK_FOLDER "/track02.ogg", &file) != 0)
        return {};
    std::vector<int16_t> decoded(4096 * 2);
    std::size_t frame = 0;
    int section = 0;
    while (frame < frames) {
        long bytes = ov_read(&file, reinterpret_cast<char*>(decoded.data()),
                             static_cast<int>(decoded.size() * 2), 0, 2, 1, &section);
        if (bytes <= 0)
            break;
        std::size_t got = static_cast<std::size_t>(bytes) / 4;
        for (std::size_t i = 0; i < got && frame < frames; ++i, ++frame) {
            mix[2 * frame] += decoded[2 * i] / 32768.0f * cd_gain;
            mix[2 * frame + 1] += decoded[2 * i + 1] / 32768.0f * cd_gain;
        }
    }
    ov_clear(&file);
    return mix;
}

void set_realtime_factor(benchmark::State& state) {
    state.counters["realtime_factor"] = benchmark::Counter(
        10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MixTick_Plain(benchmark::State& state) {
    std::vector<float> mix;
    for (auto _ : state) {
        mix = mix_plainly();
        benchmark::DoNotOptimize(mix.data());
    }
    if (mix.size() != frames * 2)
        state.SkipWithError("libvorbisfile can't decode the track");
    set_realtime_factor(state);
}

uint64_t fake_now = 0;
uint64_t fake_clock_now() {
    return fake_now;
}
void fake_clock_sleep(uint64_t nanoseconds) {
    fake_now += nanoseconds;
}

std::vector<float> pushed;
bool keep_pushed(SDL_AudioStream*, const void* data, int bytes) {
    auto* samples = static_cast<const float*>(data);
    pushed.insert(pushed.end(), samples, samples + bytes / sizeof(float));
    return true;
}

constexpr CdTrackEntry bench_tracks[] = {{"track", 0, 0}};

// The runtime's mix of the same ten seconds, in ticks of `tick_ns` on the fake clock.
void mix_in_runtime(benchmark::State& state, uint64_t tick_ns) {
    const Sources& data = sources();
    auto host = std::make_unique<HostState>(
        new_host_state(BENCH_TRACK_FOLDER, HostClock{fake_clock_now, fake_clock_sleep}));
    host->audio.output_opened = true; // headless: the pushes go to the vector
    host->audio.put_stream_data = keep_pushed;
    host->cd_tracks = bench_tracks;
    CpuContext context;
    context.memory = sys::reserve_guest_memory();
    context.host = host.get();
    std::vector<uint32_t> objects;
    for (std::size_t b = 0; b < buffer_count; ++b) {
        uint32_t bytes = static_cast<uint32_t>(frames * 4);
        uint32_t address = guest_alloc(context, bytes);
        copy_to_guest(context, address,
                      {reinterpret_cast<const uint8_t*>(data.buffers[b].data()), bytes});
        objects.push_back(0x1000 + 8 * static_cast<uint32_t>(b));
        host->audio.sound_buffers[objects.back()] = SoundBufferState{
            .frequency = 44100.0,
            .volume = static_cast<double>(data.volumes[b]),
            .data = address,
            .length = bytes,
            .channels = 2,
            .bits = 16,
            .references = 1,
            .playing = true,
            .looping = true,
        };
    }
    pushed.reserve(frames * 2 + 64);
    for (auto _ : state) {
        pushed.clear();
        for (uint32_t object : objects)
            host->audio.sound_buffers[object].position = 0.0;
        start_cd_track(context, 2, 3);
        fake_now = 0;
        host->audio.tick_origin_ns = 0;
        host->audio.frames_since_origin = 0;
        while (pushed.size() < frames * 2) {
            fake_now += tick_ns;
            mix_audio_tick(context);
        }
    }
    std::vector<float> plain_mix = mix_plainly();
    if (plain_mix.size() != frames * 2) {
        state.SkipWithError("libvorbisfile can't decode the track");
        return;
    }
    float worst = 0.0f;
    for (std::size_t i = 0; i < frames * 2; ++i)
        worst = std::max(worst, std::fabs(pushed[i] - plain_mix[i]));
    check_result(state, "the mix within 10^-3 of the plain one", worst <= 1e-3f, true);
    set_realtime_factor(state);
}

void BM_MixTick_Recomp(benchmark::State& state) {
    mix_in_runtime(state, 10 * ns_per_second / 1000);
}

// Ticks a little longer than one frame: each mixes one frame, now and then two.
void BM_MixTick_RecompOneFrame(benchmark::State& state) {
    mix_in_runtime(state, 22676);
}

BENCHMARK(BM_MixTick_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixTick_Recomp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixTick_RecompOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

RECOMP_BENCH_CHECK({.name = "MixTick/10ms",
                    .benchmark = "BM_MixTick_Recomp",
                    .anchor = "BM_MixTick_Plain",
                    .measure = Measure::Throughput,
                    .target = at_least(0.3)});
RECOMP_BENCH_CHECK({.name = "MixTick/OneFrame",
                    .benchmark = "BM_MixTick_RecompOneFrame",
                    .anchor = "BM_MixTick_Recomp",
                    .measure = Measure::Throughput,
                    .target = at_least(0.1)});

} // namespace
