// The Ogg Vorbis adapter over damaged track files: a track is the player's own file, so whatever
// it holds must end the track, never the game. The bytes go through a file, as a track does.
#include "host/audio/vorbis.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("fuzz_vorbis_track_" + std::to_string(::getpid()) + ".ogg");
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    recomp::VorbisHandle stream = recomp::open_vorbis_file(path);
    if (!stream)
        return 0;
    if (recomp::vorbis_channels(*stream) == 0 || recomp::vorbis_rate(*stream) == 0)
        __builtin_trap();
    for (int packets = 0; packets < 100000; ++packets) {
        recomp::VorbisPacket packet = recomp::next_vorbis_packet(*stream);
        if (packet.read != recomp::VorbisRead::Samples)
            break;
        if (packet.samples.empty() || packet.samples.size() % recomp::vorbis_channels(*stream))
            __builtin_trap();
    }
    return 0;
}
