#include "host/input/cursor.h"

#include "host/mod/host_state.h"

#include <algorithm>

namespace recomp {

void set_cursor_position(CpuContext& context, uint32_t x, uint32_t y) {
    context.host->cursor_pos.x = int32_t(std::min<uint32_t>(x, 639));
    context.host->cursor_pos.y = int32_t(std::min<uint32_t>(y, 479));
}

} // namespace recomp
