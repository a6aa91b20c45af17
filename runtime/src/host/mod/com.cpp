/*
 * Emulated COM interfaces are made of guest memory that points at import thunks. A vtable built
 * here is a row of thunk addresses, and an object is a block that starts with the vtable's
 * address, so a guest's indirect method call arrives in dispatch like any imported function.
 */
#include "host/mod/com.h"

#include "cpu/memory.h"
#include "host/mod/heap.h"
#include "host/mod/imports.h"

#include <fmt/format.h>

namespace recomp {

uint32_t build_com_interface(CpuContext& context, std::string_view interface_name,
                             uint32_t slot_count, std::span<const ComSlot> slots) {
    uint32_t vtable = guest_alloc(context, 4 * slot_count);
    for (uint32_t i = 0; i < slot_count; ++i) {
        uint32_t offset = 4 * i;
        HostHandler handler = nullptr;
        for (const ComSlot& slot : slots) {
            if (slot.offset == offset) {
                handler = slot.handler;
                break;
            }
        }
        auto name = fmt::format("{} method {:#x}", interface_name, offset);
        // A slot without a handler still gets a thunk: dispatch stops the game with this name when
        // the guest calls it, which tells the maintainer which method is needed.
        write_u32(context, vtable + offset, add_import_thunk(context, name, handler));
    }
    return vtable;
}

uint32_t new_com_object(CpuContext& context, uint32_t vtable) {
    uint32_t object = guest_alloc(context, 8);
    write_u32(context, object, vtable);
    return object;
}

} // namespace recomp
