/*
 * Mixes the game's sound sources into one stereo float buffer per tick and sends the result to an
 * SDL3 stream and, when armed, to a WAV recording. Each tick asks the clock how many frames are
 * due, zeroes the buffer, lets the sources add themselves in turn, then clamps the sum. Device and
 * recording thus receive the same samples, and the clock advances even when no device could be
 * opened. The buffer, peaks, clock and recording live in the host's audio state.
 */
#include "host/audio/mixer.h"

#include "cpu/context.h"
#include "host/audio/cd_audio.h"
#include "host/audio/saturate.h"
#include "host/dsound/dsound.h"
#include "host/midi/midi.h"
#include "host/mod/host_state.h"
#include "host/soundlib/soundlib.h"
#include "sys/host_files.h"
#include "sys/platform.h"
#include "sys/sdl3.h"
#include "sys/sdl3_abi.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace recomp {

namespace {

constexpr uint64_t ns_per_second = 1'000'000'000;

// Whole frames due at `now` on the frame-exact clock; moves the clock by what it answers.
uint64_t take_due_frames(AudioState& audio, uint64_t now) {
    if (now < audio.tick_origin_ns)
        return 0;
    uint64_t elapsed = now - audio.tick_origin_ns;
    // A gap this long is past the cap whatever was mixed; the test also keeps the product small.
    constexpr uint64_t long_gap = 60 * ns_per_second;
    // Starts above the cap, so that a long gap, which skips the calculation, ends up in the capped
    // branch below.
    uint64_t due = max_tick_frames + 1;
    if (elapsed < long_gap) {
        // Counted from the origin rather than from the last tick, so rounding doesn't add up.
        // After 10 ms, 441 frames are reached; if 400 were already handed out, 41 are due.
        uint64_t reached = elapsed * mix_rate / ns_per_second;
        due = reached > audio.frames_since_origin ? reached - audio.frames_since_origin : 0;
    }
    if (due == 0)
        return 0;
    if (due > max_tick_frames) {
        // Restarting the clock at the present drops the time beyond the cap instead of making it
        // due on the next tick.
        audio.tick_origin_ns = now;
        audio.frames_since_origin = 0;
        return max_tick_frames;
    }
    audio.frames_since_origin += due;
    // Moves the origin by whole seconds, which are exactly mix_rate frames, so nothing is lost to
    // rounding: 44200 frames become 100 with the origin one second later.
    while (audio.frames_since_origin >= mix_rate) {
        audio.frames_since_origin -= mix_rate;
        audio.tick_origin_ns += ns_per_second;
    }
    return due;
}

void put_u16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, uint32_t value) {
    put_u16(out, static_cast<uint16_t>(value & 0xFFFF));
    put_u16(out, static_cast<uint16_t>(value >> 16));
}

void finish_recording(SoundRecording recording) {
    std::string bytes = wav_file_bytes(recording.samples);
    std::ofstream out(sys::host_name_from_utf8(recording.path), std::ios::binary);
    bool written = false;
    if (out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so a write that fails this late still shows in the
        // stream state tested next.
        out.close();
        written = static_cast<bool>(out);
    }
    if (written)
        fmt::print("sound saved as {}\n", recording.path);
    else
        fmt::print("sound not saved as {}: {}\n", recording.path, std::strerror(errno));
    std::fflush(stdout);
}

// Collects samples until the target is reached, then writes the file. For 1000 frames and ticks of
// 441, it takes 882, 882 and finally 236 samples. A target of 0 frames finishes on the next mixed
// tick with a file that holds just the header.
void record(AudioState& audio, std::span<const float> mix) {
    if (!audio.recording)
        return;
    SoundRecording recording = std::move(*audio.recording);
    audio.recording.reset();
    uint64_t wanted = recording.target_frames * 2;
    uint64_t missing = wanted - recording.samples.size();
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(mix.size(), missing));
    recording.samples.insert(recording.samples.end(), mix.begin(), mix.begin() + n);
    if (recording.samples.size() < wanted) {
        audio.recording = std::move(recording);
        return;
    }
    finish_recording(std::move(recording));
}

} // namespace

// A plain std::max with NaN depends on the argument order. Here the result is NaN only when both
// are.
float max_peak(float a, float b) {
    if (std::isnan(b))
        return a;
    if (std::isnan(a))
        return b;
    return std::max(a, b);
}

void open_audio_output(HostState& host) {
    AudioState& audio = host.audio;
    if (audio.output_opened)
        return;
    // Set before the first attempt, so a failed opening isn't repeated on every tick.
    audio.output_opened = true;
    if (sys::get_environment("RECOMP_HEADLESS"))
        return;
    auto sdl3 = sys::load_sdl3();
    if (!sdl3)
        return;
    auto init = sys::sdl3_function<bool(Uint32)>(*sdl3, "SDL_InitSubSystem");
    auto open = sys::sdl3_function<SDL_AudioStream*(SDL_AudioDeviceID, const SDL_AudioSpec*,
                                                    SDL_AudioStreamCallback, void*)>(
        *sdl3, "SDL_OpenAudioDeviceStream");
    auto resume = sys::sdl3_function<bool(SDL_AudioStream*)>(*sdl3, "SDL_ResumeAudioStreamDevice");
    auto put = sys::sdl3_function<bool(SDL_AudioStream*, const void*, int)>(
        *sdl3, "SDL_PutAudioStreamData");
    if (!init(SDL_INIT_AUDIO))
        return;
    const SDL_AudioSpec spec{SDL_AUDIO_F32, 2, static_cast<int>(mix_rate)};
    SDL_AudioStream* stream = open(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (!stream)
        return;
    // SDL opens such a stream paused; without this call nothing would be heard.
    resume(stream);
    // Stream and function are stored together once all has succeeded, so a set put_stream_data
    // means there is a stream to give it.
    audio.stream = stream;
    audio.put_stream_data = put;
}

void mix_audio_tick(CpuContext& context) {
    HostState& host = *context.host;
    AudioState& audio = host.audio;
    open_audio_output(host);
    uint64_t frames = take_due_frames(audio, host.clock.now_ns());
    if (frames == 0)
        return;

    // Sized once for the longest tick, so that no later tick allocates.
    std::vector<float>& mix = audio.mix;
    mix.reserve(max_tick_frames * 2);
    // The sources add to what is there, so the buffer must start at zero.
    mix.assign(frames * 2, 0.0f);
    audio.sound_peak = max_peak(audio.sound_peak, mix_sound_buffers(context, mix));
    float cd_peak = mix_cd_track(context, mix);
    float midi_peak = render_midi_stream(context, mix);
    SoundLibPeaks dos_peaks = mix_sound_library(context, mix);
    audio.sound_peak = max_peak(audio.sound_peak, dos_peaks.sound);
    audio.music_peak =
        max_peak(audio.music_peak, max_peak(cd_peak, max_peak(midi_peak, dos_peaks.music)));

    // Clamped after the last source, since sources that each stay in range can still exceed it in
    // sum.
    for (float& sample : mix)
        sample = clamp_sample(sample);
    record(audio, mix);
    if (audio.put_stream_data)
        audio.put_stream_data(audio.stream, mix.data(),
                              static_cast<int>(mix.size() * sizeof(float)));
    deliver_midi_callbacks(context);
}

void start_sound_recording(CpuContext& context, std::string path, double seconds) {
    // Negative and NaN durations give 0 frames; the cap keeps the WAV sizes within 32 bits.
    uint64_t frames = saturating_cast<uint64_t>(seconds * mix_rate);
    frames = std::min(frames, max_recording_frames);
    context.host->audio.recording = SoundRecording{std::move(path), frames, {}};
}

// Writes a 44-byte header and then the samples as 16-bit PCM, with sizes that must fit 32 bits;
// max_recording_frames sees to that for recordings.
std::string wav_file_bytes(std::span<const float> samples) {
    auto data_size = static_cast<uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + data_size);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes, hence 36 rather than 44.
    put_u32(out, 36 + data_size);
    out += "WAVEfmt ";
    // A 16-byte format chunk: PCM, two channels, the rate, bytes per second (4 per frame), frame
    // size and bits per sample.
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 2);
    put_u32(out, mix_rate);
    put_u32(out, mix_rate * 4);
    put_u16(out, 4);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_size);
    // Scaling by 32767 keeps both ends symmetric: 1.0 gives 32767, -1.0 gives -32767, and 0.5 is
    // truncated to 16383.
    for (float sample : samples)
        put_u16(out,
                static_cast<uint16_t>(saturating_cast<int16_t>(clamp_sample(sample) * 32767.0)));
    return out;
}

} // namespace recomp
