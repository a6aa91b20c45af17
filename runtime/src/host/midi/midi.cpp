#include "host/midi/midi.h"

#include "host/mod/handler.h"

namespace recomp {

void midiOutGetNumDevs(CpuContext&) {
    missing_service("winmm.dll!midiOutGetNumDevs");
}
void midiOutGetDevCapsA(CpuContext&) {
    missing_service("winmm.dll!midiOutGetDevCapsA");
}
void midiStreamOpen(CpuContext&) {
    missing_service("winmm.dll!midiStreamOpen");
}
void midiStreamProperty(CpuContext&) {
    missing_service("winmm.dll!midiStreamProperty");
}
void midiStreamOut(CpuContext&) {
    missing_service("winmm.dll!midiStreamOut");
}
void midiStreamRestart(CpuContext&) {
    missing_service("winmm.dll!midiStreamRestart");
}
void midiStreamPause(CpuContext&) {
    missing_service("winmm.dll!midiStreamPause");
}
void midiStreamStop(CpuContext&) {
    missing_service("winmm.dll!midiStreamStop");
}
void midiStreamClose(CpuContext&) {
    missing_service("winmm.dll!midiStreamClose");
}
void midiOutGetVolume(CpuContext&) {
    missing_service("winmm.dll!midiOutGetVolume");
}
void midiOutSetVolume(CpuContext&) {
    missing_service("winmm.dll!midiOutSetVolume");
}
void midiOutPrepareHeader(CpuContext&) {
    missing_service("winmm.dll!midiOutPrepareHeader");
}
void midiOutUnprepareHeader(CpuContext&) {
    missing_service("winmm.dll!midiOutUnprepareHeader");
}
void midiOutReset(CpuContext&) {
    missing_service("winmm.dll!midiOutReset");
}

} // namespace recomp
