#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace recomp {

struct CpuContext;
struct HostState;

// The most frames one tick mixes (a quarter of a second): a game that stalls gets no burst.
inline constexpr uint64_t max_tick_frames = 11025;

// The most stereo 16-bit frames a WAV file's 32-bit sizes can describe.
inline constexpr uint64_t max_recording_frames = (0xFFFFFFFFull - 36) / 4;

// Opens the SDL3 playback stream the first time it is called; every failure is silent and
// leaves the mixer mixing without a device. No device is opened in headless runs.
void open_audio_output(HostState& host);

// One tick of the mixer: mixes every whole frame that the clock has advanced since the last
// tick (at most max_tick_frames), hands it to an armed recording and pushes it to the device.
void mix_audio_tick(CpuContext& context);

// Arms a recording of the next `seconds` of the mix into a WAV file, replacing an unfinished
// one. Negative and NaN durations record nothing; the length is capped at what a WAV holds.
void start_sound_recording(CpuContext& context, std::string path, double seconds);

// The bytes of the WAV file that holds the samples, 16-bit stereo at 44100 Hz.
std::string wav_file_bytes(std::span<const float> samples);

// The larger of two peaks, where NaN loses against any number.
float max_peak(float a, float b);

} // namespace recomp
