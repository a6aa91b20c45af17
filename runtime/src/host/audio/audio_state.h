#pragma once

#include "host/dsound/dsound_state.h"
#include "host/midi/midi_state.h"
#include "host/soundlib/soundlib_state.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_AudioStream;

namespace recomp {

inline constexpr uint32_t mix_rate = 44100;

// An armed WAV recording of the mix.
struct SoundRecording {
    std::string path;
    uint64_t target_frames = 0;
    std::vector<float> samples; // interleaved left, right
};

class VorbisStream; // "host/audio/vorbis.h"
struct VorbisCloser {
    void operator()(VorbisStream* stream) const;
};

// The compact-disc track playing, decoded a packet at a time as the mix needs it.
struct CdTrackPlayer {
    std::unique_ptr<VorbisStream, VorbisCloser> decoder;
    std::vector<float> ring; // decoded samples, interleaved; the played ones are before ring_start
    std::size_t ring_start = 0;
    uint32_t channels = 0;
    double rate = 0.0;
    double fraction = 0.0; // position between the first buffered frame and the next
    uint32_t track = 0;
    uint64_t end_track = 0; // first track not to play; 2^32 is a valid end
};

// The audio region: the output, the mixer's clock, peaks and recording, the DirectSound
// buffers, the compact-disc player, the MIDI stream and the DOS sound library.
struct AudioState {
    bool output_opened = false; // set before the attempt, so it is made once
    SDL_AudioStream* stream = nullptr;
    bool (*put_stream_data)(SDL_AudioStream* stream, const void* data, int bytes) = nullptr;

    // The mixer's clock counts the frames mixed since an origin instant, so that the fraction of
    // a frame that a tick leaves is mixed by a later one. The origin moves on by whole seconds,
    // and to the present when a stall is cut to the most one tick mixes.
    uint64_t tick_origin_ns = 0;
    uint64_t frames_since_origin = 0;

    // One tick's mix, kept so that a tick reuses its storage instead of allocating.
    std::vector<float> mix;

    float sound_peak = 0.0f;
    float music_peak = 0.0f;
    std::optional<SoundRecording> recording;

    std::unordered_map<uint32_t, SoundBufferState> sound_buffers; // by guest object address
    uint32_t direct_sound_vtable = 0;
    uint32_t sound_buffer_vtable = 0;

    std::optional<CdTrackPlayer> cd_player;
    uint32_t music_volume = 0xFFFF;

    MidiStreamState midi;
    SoundLibState soundlib;
};

} // namespace recomp
