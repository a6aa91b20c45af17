#include "host/audio/vorbis.h"

#include "sys/host_files.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <vector>

namespace recomp {

class VorbisStream {
public:
    stb_vorbis* decoder = nullptr;
    uint32_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> packet;
};

void VorbisCloser::operator()(VorbisStream* stream) const {
    if (stream->decoder)
        stb_vorbis_close(stream->decoder);
    delete stream;
}

VorbisHandle open_vorbis_file(const std::filesystem::path& path) {
    std::FILE* file = sys::open_c_stream_for_reading(path);
    if (!file)
        return nullptr;
    int error = 0;
    // The decoder owns the stream from here on and closes it, also when the headers fail.
    stb_vorbis* decoder = stb_vorbis_open_file(file, 1, &error, nullptr);
    if (!decoder)
        return nullptr;
    stb_vorbis_info info = stb_vorbis_get_info(decoder);
    VorbisHandle stream(new VorbisStream);
    stream->decoder = decoder;
    if (info.channels <= 0 || info.sample_rate == 0 || info.max_frame_size <= 0)
        return nullptr;
    stream->channels = static_cast<uint32_t>(info.channels);
    stream->rate = info.sample_rate;
    // The decoder cuts a packet to the buffer it is given, and a packet where the block size
    // changes holds more than max_frame_size frames, though never more than a long block.
    stream->packet.resize(2 * static_cast<std::size_t>(info.max_frame_size) * stream->channels);
    return stream;
}

uint32_t vorbis_channels(const VorbisStream& stream) {
    return stream.channels;
}

uint32_t vorbis_rate(const VorbisStream& stream) {
    return stream.rate;
}

VorbisPacket next_vorbis_packet(VorbisStream& stream) {
    // A packet may decode to no samples; one that leaves the file where it was is the end.
    constexpr int most_empty_packets = 64;
    for (int tries = 0; tries < most_empty_packets; ++tries) {
        unsigned int before = stb_vorbis_get_file_offset(stream.decoder);
        int frames = stb_vorbis_get_frame_short_interleaved(
            stream.decoder, static_cast<int>(stream.channels), stream.packet.data(),
            static_cast<int>(stream.packet.size()));
        if (stb_vorbis_get_error(stream.decoder) != VORBIS__no_error)
            return {VorbisRead::Error, {}};
        if (frames > 0)
            return {VorbisRead::Samples,
                    std::span<const int16_t>(stream.packet.data(),
                                             static_cast<std::size_t>(frames) * stream.channels)};
        if (stb_vorbis_get_file_offset(stream.decoder) == before)
            return {VorbisRead::End, {}};
    }
    return {VorbisRead::Error, {}};
}

} // namespace recomp
