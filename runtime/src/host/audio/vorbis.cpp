#include "host/audio/vorbis.h"

#include "sys/host_files.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cstring>
#include <optional>
#include <vector>

namespace recomp {

class VorbisStream {
public:
    // All of the decoder's memory: it leaks its own allocations when a damaged file fails half
    // way through the headers, and this way nothing of a failed open outlives it.
    std::unique_ptr<char[]> arena;
    stb_vorbis* decoder = nullptr;
    uint32_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> packet;
};

namespace {

// Reads the Ogg pages at the start of a file and reassembles its second packet, the comment
// header, the way the decoder reads it.
class HeaderPages {
public:
    explicit HeaderPages(std::FILE* file) : m_file(file) {}

    // The first page: one segment of 30 bytes, the identification header alone.
    bool skip_identification() {
        if (!read_page() || m_segments.size() != 1 || m_segments[0] != 30)
            return false;
        return skip(30);
    }

    // The comment packet, which may run over several pages; none when the pages are damaged.
    std::optional<std::vector<uint8_t>> comment_packet() {
        constexpr std::size_t most_bytes = 4 << 20;
        std::vector<uint8_t> packet;
        bool first = true;
        for (;;) {
            if (!read_page())
                return std::nullopt;
            bool continued = (m_header_type & 1) != 0;
            if (continued == first)
                return std::nullopt;
            first = false;
            for (uint8_t segment : m_segments) {
                std::size_t at = packet.size();
                packet.resize(at + segment);
                if (segment > 0 && std::fread(packet.data() + at, 1, segment, m_file) != segment)
                    return std::nullopt;
                if (packet.size() > most_bytes)
                    return std::nullopt;
                if (segment < 255)
                    return packet;
            }
        }
    }

private:
    bool read_page() {
        uint8_t header[27];
        if (std::fread(header, 1, sizeof header, m_file) != sizeof header)
            return false;
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
            return false;
        m_header_type = header[5];
        m_segments.resize(header[26]);
        return m_segments.empty() ||
               std::fread(m_segments.data(), 1, m_segments.size(), m_file) == m_segments.size();
    }

    bool skip(std::size_t bytes) {
        return std::fseek(m_file, static_cast<long>(bytes), SEEK_CUR) == 0;
    }

    std::FILE* m_file;
    uint8_t m_header_type = 0;
    std::vector<uint8_t> m_segments;
};

uint32_t u32_at(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// Whether every length in the comment header fits the packet. The decoder trusts them: a count
// it can't allocate, or a length it takes for negative, breaks it on the way out.
bool comment_header_is_sound(const std::filesystem::path& path) {
    std::FILE* file = sys::open_c_stream_for_reading(path);
    if (!file)
        return false;
    HeaderPages pages(file);
    std::optional<std::vector<uint8_t>> packet;
    if (pages.skip_identification())
        packet = pages.comment_packet();
    std::fclose(file);
    if (!packet || packet->size() < 7 + 4 || (*packet)[0] != 3 ||
        std::memcmp(packet->data() + 1, "vorbis", 6) != 0)
        return false;
    const std::vector<uint8_t>& bytes = *packet;
    std::size_t at = 7;
    auto take_length = [&](uint32_t& length) {
        if (bytes.size() - at < 4)
            return false;
        length = u32_at(bytes, at);
        at += 4;
        return true;
    };
    uint32_t vendor = 0;
    if (!take_length(vendor) || vendor > bytes.size() - at)
        return false;
    at += vendor;
    uint32_t count = 0;
    if (!take_length(count) || count > (bytes.size() - at) / 4)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!take_length(length) || length > bytes.size() - at)
            return false;
        at += length;
    }
    return true;
}

} // namespace

void VorbisCloser::operator()(VorbisStream* stream) const {
    if (stream->decoder)
        stb_vorbis_close(stream->decoder);
    delete stream;
}

VorbisHandle open_vorbis_file(const std::filesystem::path& path) {
    // Ordinary tracks need well under 1 MiB; a larger set-up gets a second try, a bigger one
    // than that is taken for damage.
    constexpr std::size_t arena_sizes[] = {std::size_t{1} << 20, std::size_t{16} << 20};
    if (!comment_header_is_sound(path))
        return nullptr;
    VorbisHandle stream(new VorbisStream);
    for (std::size_t size : arena_sizes) {
        std::FILE* file = sys::open_c_stream_for_reading(path);
        if (!file)
            return nullptr;
        stream->arena.reset(new char[size]);
        stb_vorbis_alloc alloc{stream->arena.get(), static_cast<int>(size)};
        int error = 0;
        // The decoder owns the stream from here on and closes it, also when the headers fail.
        stream->decoder = stb_vorbis_open_file(file, 1, &error, &alloc);
        if (stream->decoder || error != VORBIS_outofmem)
            break;
    }
    if (!stream->decoder)
        return nullptr;
    stb_vorbis_info info = stb_vorbis_get_info(stream->decoder);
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
