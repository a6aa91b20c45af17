#include "host/input/gamepad.h"

namespace recomp {

void gamepad_cursor(CpuContext&) {}

} // namespace recomp
