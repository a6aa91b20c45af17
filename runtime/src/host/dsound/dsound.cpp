#include "host/dsound/dsound.h"

#include "host/mod/handler.h"

namespace recomp {

void DirectSoundCreate(CpuContext&) {
    missing_service("dsound.dll!DirectSoundCreate");
}

} // namespace recomp
