/*
 * Answers a game's DrawDib calls: draw_dib does the real drawing, and the other three calls just
 * hand out a fresh number or report success.
 */
#include "host/msvfw32/msvfw32.h"

#include "host/ddraw/ddraw.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"

namespace recomp {

namespace {

uint32_t draw_dib_open(CpuContext& context) {
    return take_handle(*context.host);
}

// Under stdcall the callee takes its arguments off the stack, so the signature keeps all eight
// although none is used.
uint32_t draw_dib_begin(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                        uint32_t, uint32_t) {
    return 1;
}

uint32_t draw_dib_draw(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t, uint32_t bitmap_info, uint32_t bits, uint32_t, uint32_t, uint32_t,
                       uint32_t, uint32_t) {
    // Every picture drawn offers the in-window menu bar on the next message fetch.
    context.host->menu_open_pending = true;
    // The menu flag is already set here, so a picture that fails to draw offers the menu too; the
    // game then gets 0.
    return draw_dib(context, bitmap_info, bits) ? 1 : 0;
}

uint32_t draw_dib_close(CpuContext&, uint32_t) {
    return 1;
}

struct Entry {
    std::string_view name;
    HostHandler handler;
};

constexpr Entry table[] = {
    {"DrawDibOpen", stdcall_handler<draw_dib_open>},
    {"DrawDibBegin", stdcall_handler<draw_dib_begin>},
    {"DrawDibDraw", stdcall_handler<draw_dib_draw>},
    {"DrawDibClose", stdcall_handler<draw_dib_close>},
};

} // namespace

HostHandler match_msvfw32_import(std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

} // namespace recomp
