#include "host/dinput/dinput.h"

#include "host/mod/handler.h"

namespace recomp {

void DirectInputCreateA(CpuContext&) {
    missing_service("dinput.dll!DirectInputCreateA");
}

} // namespace recomp
