/*
 * Resolves imports by exact name from a small fixed table whose handlers draw and store no images;
 * an unknown name gives null.
 */
#include "host/comctl32/comctl32.h"

#include "host/mod/handler.h"
#include "host/mod/host_state.h"

namespace recomp {

namespace {

uint32_t init_common_controls(CpuContext&) {
    return 0;
}

// The handle is fresh but has no image list behind it. Unused parameters stay because a stdcall
// callee removes its own arguments.
uint32_t image_list_create(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return take_handle(*context.host);
}

uint32_t image_list_replace_icon(CpuContext&, uint32_t, uint32_t, uint32_t) {
    return 0;
}

struct Entry {
    std::string_view name;
    HostHandler handler;
};

constexpr Entry table[] = {
    {"#17", stdcall_handler<init_common_controls>},
    {"ImageList_Create", stdcall_handler<image_list_create>},
    {"ImageList_ReplaceIcon", stdcall_handler<image_list_replace_icon>},
};

} // namespace

HostHandler match_comctl32_import(std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

} // namespace recomp
