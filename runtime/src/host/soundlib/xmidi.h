#pragma once

#include "host/soundlib/soundlib_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace recomp {

// The most bytes of an image that a sequence reads.
inline constexpr uint64_t xmidi_read_limit = 0x400000;

struct DecodedXmidi {
    std::vector<XmidiEvent> events; // ends with an end event
    std::vector<XmidiBranch> branches;
};

// Sequence `number` of an extended-MIDI image (the copy read from guest memory); none when the
// image has no such XMID form, no EVNT chunk or a damaged RBRN chunk. Reads only inside `image`.
std::optional<DecodedXmidi> decode_xmidi(std::span<const uint8_t> image, uint32_t number);

} // namespace recomp
