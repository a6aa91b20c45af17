#pragma once

namespace recomp {

// The audio region: the MIDI stream and its synthesiser, the DOS sound-library samples and
// sequences, DirectSound buffers, mixer peaks and the audio output. At start the MIDI stream is
// closed, there is no synthesiser, the lists are empty and the output is not open.
struct AudioState {};

} // namespace recomp
