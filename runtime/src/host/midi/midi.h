#pragma once

#include "cpu/types.h"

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

} // namespace recomp
