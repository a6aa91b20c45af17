#include "host/audio/audio.h"

#include "host/mod/handler.h"

namespace recomp {

// No MCI or mixer function is offered yet.
HostHandler resolve_audio_dll_import(std::string_view) {
    return nullptr;
}

void mciGetErrorStringA(CpuContext&) {
    missing_service("winmm.dll!mciGetErrorStringA");
}

void start_cd_track(CpuContext&, uint32_t, uint32_t) {
    missing_service("compact-disc audio");
}

} // namespace recomp
