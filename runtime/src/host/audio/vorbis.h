#pragma once

#include "host/audio/audio_state.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace recomp {

using VorbisHandle = std::unique_ptr<VorbisStream, VorbisCloser>;

// Opens an Ogg Vorbis file and reads its headers; none when the file can't be opened or the
// headers are rejected.
VorbisHandle open_vorbis_file(const std::filesystem::path& path);

uint32_t vorbis_channels(const VorbisStream& stream);
uint32_t vorbis_rate(const VorbisStream& stream);

enum class VorbisRead {
    Samples,
    End,
    Error,
};

// The next audio packet as interleaved signed 16-bit samples, valid until the next call.
struct VorbisPacket {
    VorbisRead read = VorbisRead::End;
    std::span<const int16_t> samples;
};

VorbisPacket next_vorbis_packet(VorbisStream& stream);

} // namespace recomp
