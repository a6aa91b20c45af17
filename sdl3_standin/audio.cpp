// Audio streams: each SDL3 device stream is one SDL2 playback device opened in the format the
// caller asks for, as SDL3 opens it, so data passes unchanged. A stream that callers fill
// themselves queues into SDL2's device queue; a stream with a callback keeps its own buffer,
// which SDL2's device thread drains and, when it runs short, asks the callback to refill.

#include "standin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace standin {

namespace {

// Without a requested format: float32 stereo at 44100 Hz.
constexpr SDL_AudioSpec default_spec{SDL_AUDIO_F32, 2, 44100};
constexpr int device_frames = 1024;

struct AudioStream {
    sdl2::AudioDeviceID device = 0;
    int frame_bytes = 0;
    SDL_AudioFormat format = 0;

    SDL_AudioStreamCallback callback = nullptr;
    void* userdata = nullptr;
    // With a callback: data waiting for the device, behind the mutex, which SDL2's device thread
    // takes too.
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
    // 8-bit integers, and 16-bit and 32-bit integers and 32-bit floats of either byte order;
    // SDL2 numbers them as SDL3 does.
    switch (format) {
    case 0x0008:
    case 0x8008:
    case 0x8010:
    case 0x9010:
    case 0x8020:
    case 0x9020:
    case 0x8120:
    case 0x9120:
        return true;
    default:
        return false;
    }
}

// Unsigned 8-bit silence is 0x80; every other format's is all zero bits.
unsigned char silence_byte(SDL_AudioFormat format) {
    return format == 0x0008 ? 0x80 : 0x00;
}

void set_or_unset(char const* name, std::optional<std::string> const& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// SDL2's disk driver reads its file and its pause between buffers from SDL2-named variables when
// the device opens; SDL3's driver reads its own names, from the environment's copy or as hints.
// The pace is a factor on real time, where SDL2 takes milliseconds per buffer.
void carry_over_disk_settings(sdl2::Api const& sdl2, SDL_AudioSpec const& spec) {
    char const* driver = sdl2.GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "disk") != 0)
        return;
    set_or_unset("SDL_DISKAUDIOFILE", own_hint("SDL_AUDIO_DISK_OUTPUT_FILE"));
    std::optional<std::string> delay;
    if (auto timescale = own_hint("SDL_AUDIO_DISK_TIMESCALE")) {
        double factor = std::strtod(timescale->c_str(), nullptr);
        double milliseconds = 1000.0 * device_frames / spec.freq * std::max(0.0, factor);
        delay = std::to_string(static_cast<long>(std::lround(milliseconds)));
    }
    set_or_unset("SDL_DISKAUDIODELAY", delay);
}

// SDL2's device thread: what the stream holds, refilled by the caller's callback when short.
void feed_device(void* userdata, sdl2::Uint8* out, int len) {
    auto& stream = *static_cast<AudioStream*>(userdata);
    std::unique_lock lock(stream.mutex);
    int have = static_cast<int>(stream.pending.size());
    if (have < len) {
        int wanted = len - have;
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
    std::memset(out + taken, silence_byte(stream.format), static_cast<std::size_t>(len - taken));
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
    SDL_AudioSpec const wanted = spec ? *spec : default_spec;
    auto* stream = new AudioStream{};
    stream->callback = callback;
    stream->userdata = userdata;
    stream->format = wanted.format;
    stream->frame_bytes = sample_bytes(wanted.format) * wanted.channels;
    sdl2::AudioSpec desired{};
    desired.freq = wanted.freq;
    desired.format = static_cast<sdl2::Uint16>(wanted.format);
    desired.channels = static_cast<sdl2::Uint8>(wanted.channels);
    desired.samples = device_frames;
    if (callback) {
        desired.callback = feed_device;
        desired.userdata = stream;
    }
    carry_over_disk_settings(*sdl2, wanted);
    // No changes allowed: SDL2 converts for the hardware itself, and the device keeps the
    // requested format as SDL3's does.
    sdl2::AudioSpec obtained{};
    stream->device = sdl2->OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (stream->device == 0) {
        fail_sdl2("SDL_OpenAudioDeviceStream");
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
    if (stream.callback) {
        auto const* bytes = static_cast<unsigned char const*>(buf);
        stream.pending.insert(stream.pending.end(), bytes, bytes + len);
        return true;
    }
    if (sdl2->QueueAudio(stream.device, buf, static_cast<sdl2::Uint32>(len)) != 0)
        return fail_sdl2("SDL_PutAudioStreamData");
    return true;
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
    if (stream.callback)
        return static_cast<int>(stream.pending.size());
    return static_cast<int>(sdl2->GetQueuedAudioSize(stream.device));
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
    // Closing waits for SDL2's device thread, so no callback runs after this.
    if (auto const* sdl2 = sdl2::api())
        sdl2->CloseAudioDevice(stream->device);
    delete stream;
}

} // extern "C"
