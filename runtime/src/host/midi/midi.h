#pragma once

#include "cpu/types.h"

#include <span>

namespace recomp {

// The winmm MIDI output and stream functions (stdcall handlers), bound through the winmm table.
void midiOutGetNumDevs(CpuContext& context);
void midiOutGetDevCapsA(CpuContext& context);
void midiStreamOpen(CpuContext& context);
void midiStreamProperty(CpuContext& context);
void midiStreamOut(CpuContext& context);
void midiStreamRestart(CpuContext& context);
void midiStreamPause(CpuContext& context);
void midiStreamStop(CpuContext& context);
void midiStreamClose(CpuContext& context);
void midiOutGetVolume(CpuContext& context);
void midiOutSetVolume(CpuContext& context);
void midiOutPrepareHeader(CpuContext& context);
void midiOutUnprepareHeader(CpuContext& context);
void midiOutReset(CpuContext& context);

// The mixer's MIDI step: plays the tick's share of the queued headers, adds the music into the
// interleaved stereo mix and answers its peak. Callbacks wait for deliver_midi_callbacks.
float render_midi_stream(CpuContext& context, std::span<float> mix);

// Delivers the callbacks queued since the last delivery, in order; they may call the stream
// functions again.
void deliver_midi_callbacks(CpuContext& context);

} // namespace recomp
