// Audio streams: each SDL3 device stream is one SDL2 playback device in float32 stereo at
// 44100 Hz, with SDL2's converter in front when the caller's format differs. A stream that
// callers fill themselves queues into SDL2's device queue; a stream with a callback keeps its own
// buffer, which SDL2's device thread drains and, when it runs short, asks the callback to refill.

#include "standin.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace standin {

namespace {

constexpr int device_rate = 44100;
constexpr int device_channels = 2;
constexpr int device_frame_bytes = device_channels * 4;

struct AudioStream {
    sdl2::AudioDeviceID device = 0;
    sdl2::AudioStream* converter = nullptr;
    int frame_bytes = device_frame_bytes;
    int rate = device_rate;
    // Through the converter: caller frames put in and device frames taken out. SDL2's resampler
    // holds a few frames back until more data follows, and those still count as queued.
    Uint64 frames_in = 0;
    Uint64 device_frames_out = 0;

    SDL_AudioStreamCallback callback = nullptr;
    void* userdata = nullptr;
    // With a callback: converted data waiting for the device, behind the mutex, which SDL2's
    // device thread takes too.
    std::mutex mutex;
    std::vector<unsigned char> pending;
};

AudioStream* stream_of(SDL_AudioStream* stream) {
    return reinterpret_cast<AudioStream*>(stream);
}

int sample_bytes(SDL_AudioFormat format) {
    return static_cast<int>((format & 0xFF) / 8);
}

bool supported(SDL_AudioFormat format) {
    // Signed and unsigned 8-bit, 16-bit and 32-bit integers and 32-bit floats, little-endian.
    return format == 0x0008 || format == 0x8008 || format == SDL_AUDIO_S16 || format == 0x8020 ||
           format == SDL_AUDIO_F32;
}

// Hands device-format data on: to SDL2's queue, or to the stream's own buffer with a callback.
bool deliver(sdl2::Api const& sdl2, AudioStream& stream, void const* data, int len) {
    if (stream.callback) {
        auto const* bytes = static_cast<unsigned char const*>(data);
        stream.pending.insert(stream.pending.end(), bytes, bytes + len);
        return true;
    }
    if (sdl2.QueueAudio(stream.device, data, static_cast<sdl2::Uint32>(len)) != 0)
        return fail_sdl2("SDL_PutAudioStreamData");
    return true;
}

// Moves whatever the converter has finished on to the device.
bool drain(sdl2::Api const& sdl2, AudioStream& stream) {
    char buffer[16384];
    for (;;) {
        int got = sdl2.AudioStreamGet(stream.converter, buffer, sizeof buffer);
        if (got < 0)
            return fail_sdl2("SDL_PutAudioStreamData");
        if (got == 0)
            return true;
        if (!deliver(sdl2, stream, buffer, got))
            return false;
        stream.device_frames_out += static_cast<Uint64>(got / device_frame_bytes);
    }
}

Uint64 to_caller_frames(AudioStream const& stream, Uint64 device_frames) {
    return device_frames * static_cast<Uint64>(stream.rate) / device_rate;
}

// Caller bytes that make at least this many device bytes.
int caller_bytes_for(AudioStream const& stream, int device_bytes) {
    Uint64 device_frames =
        (static_cast<Uint64>(device_bytes) + device_frame_bytes - 1) / device_frame_bytes;
    Uint64 frames =
        (device_frames * static_cast<Uint64>(stream.rate) + device_rate - 1) / device_rate;
    return static_cast<int>(frames * static_cast<Uint64>(stream.frame_bytes));
}

// SDL2's device thread: what the stream holds, refilled by the caller's callback when short.
void feed_device(void* userdata, sdl2::Uint8* out, int len) {
    auto& stream = *static_cast<AudioStream*>(userdata);
    std::unique_lock lock(stream.mutex);
    int have = static_cast<int>(stream.pending.size());
    if (have < len) {
        int wanted = caller_bytes_for(stream, len - have);
        // The callback puts its data through SDL_PutAudioStreamData, which takes the lock.
        lock.unlock();
        stream.callback(stream.userdata, reinterpret_cast<SDL_AudioStream*>(&stream), wanted,
                        wanted);
        lock.lock();
    }
    int taken = std::min(len, static_cast<int>(stream.pending.size()));
    if (taken > 0) {
        std::memcpy(out, stream.pending.data(), static_cast<std::size_t>(taken));
        stream.pending.erase(stream.pending.begin(), stream.pending.begin() + taken);
    }
    // Float silence is all zero bits.
    std::memset(out + taken, 0, static_cast<std::size_t>(len - taken));
}

} // namespace

} // namespace standin

using namespace standin;

extern "C" {

SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid, SDL_AudioSpec const* spec,
                                           SDL_AudioStreamCallback callback, void* userdata) {
    if (devid != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK) {
        fail("Only the default playback device is available");
        return nullptr;
    }
    if (spec &&
        (!supported(spec->format) || spec->channels < 1 || spec->channels > 8 || spec->freq <= 0)) {
        fail("Unsupported audio format");
        return nullptr;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return nullptr;
    auto* stream = new AudioStream{};
    stream->callback = callback;
    stream->userdata = userdata;
    bool same = !spec || (spec->format == SDL_AUDIO_F32 && spec->channels == device_channels &&
                          spec->freq == device_rate);
    if (!same) {
        stream->converter = sdl2->NewAudioStream(
            static_cast<sdl2::Uint16>(spec->format), static_cast<sdl2::Uint8>(spec->channels),
            spec->freq, sdl2::AUDIO_FORMAT_F32, device_channels, device_rate);
        if (!stream->converter) {
            fail_sdl2("SDL_OpenAudioDeviceStream");
            delete stream;
            return nullptr;
        }
        stream->frame_bytes = sample_bytes(spec->format) * spec->channels;
        stream->rate = spec->freq;
    }
    sdl2::AudioSpec desired{};
    desired.freq = device_rate;
    desired.format = sdl2::AUDIO_FORMAT_F32;
    desired.channels = device_channels;
    desired.samples = 1024;
    if (callback) {
        desired.callback = feed_device;
        desired.userdata = stream;
    }
    sdl2::AudioSpec obtained{};
    stream->device = sdl2->OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (stream->device == 0) {
        fail_sdl2("SDL_OpenAudioDeviceStream");
        if (stream->converter)
            sdl2->FreeAudioStream(stream->converter);
        delete stream;
        return nullptr;
    }
    // Like SDL3's, the device starts paused.
    return reinterpret_cast<SDL_AudioStream*>(stream);
}

bool SDL_PutAudioStreamData(SDL_AudioStream* handle, void const* buf, int len) {
    if (!handle)
        return fail("Invalid audio stream");
    if (!buf || len < 0)
        return fail("Parameter 'buf' or 'len' is invalid");
    auto& stream = *stream_of(handle);
    if (len % stream.frame_bytes != 0)
        return fail("The data is not a whole number of sample frames");
    if (len == 0)
        return true;
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    std::lock_guard lock(stream.mutex);
    if (!stream.converter)
        return deliver(*sdl2, stream, buf, len);
    if (sdl2->AudioStreamPut(stream.converter, buf, len) != 0)
        return fail_sdl2("SDL_PutAudioStreamData");
    stream.frames_in += static_cast<Uint64>(len / stream.frame_bytes);
    return drain(*sdl2, stream);
}

int SDL_GetAudioStreamQueued(SDL_AudioStream* handle) {
    if (!handle) {
        fail("Invalid audio stream");
        return -1;
    }
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return -1;
    auto& stream = *stream_of(handle);
    std::lock_guard lock(stream.mutex);
    // Counted in the caller's format: device frames waiting, scaled to the caller's rate.
    Uint64 device_bytes =
        stream.callback ? stream.pending.size() : sdl2->GetQueuedAudioSize(stream.device);
    if (!stream.converter)
        return static_cast<int>(device_bytes);
    Uint64 waiting = to_caller_frames(stream, device_bytes / device_frame_bytes);
    Uint64 converted = to_caller_frames(stream, stream.device_frames_out);
    Uint64 held = stream.frames_in > converted ? stream.frames_in - converted : 0;
    return static_cast<int>((waiting + held) * static_cast<Uint64>(stream.frame_bytes));
}

bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* handle) {
    if (!handle)
        return fail("Invalid audio stream");
    auto const* sdl2 = sdl2::api();
    if (!sdl2)
        return false;
    sdl2->PauseAudioDevice(stream_of(handle)->device, 0);
    return true;
}

void SDL_DestroyAudioStream(SDL_AudioStream* handle) {
    if (!handle)
        return;
    auto* stream = stream_of(handle);
    if (auto const* sdl2 = sdl2::api()) {
        // Closing waits for SDL2's device thread, so no callback runs after this.
        sdl2->CloseAudioDevice(stream->device);
        if (stream->converter)
            sdl2->FreeAudioStream(stream->converter);
    }
    delete stream;
}

} // extern "C"
