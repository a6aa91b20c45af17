// The extended-MIDI decoder over damaged images: an image is the game's own data, read from guest
// memory, so whatever it holds must decode or be rejected without reading outside the copy.
#include "host/soundlib/xmidi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the sequence; the rest is the image, copied so that ASan sees its end.
    std::vector<std::uint8_t> image(data + 1, data + size);
    auto decoded = recomp::decode_xmidi(image, data[0] % 4);
    if (!decoded)
        return 0;
    if (decoded->events.empty() || decoded->events.back().kind != recomp::XmidiEvent::Kind::End)
        __builtin_trap();
    for (const auto& event : decoded->events)
        if (event.data1 > 127 || event.data2 > 127)
            __builtin_trap();
    return 0;
}
