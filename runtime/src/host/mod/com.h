#pragma once

#include "cpu/context.h"
#include "cpu/types.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace recomp {

// One method of an emulated COM interface.
struct ComSlot {
    uint32_t offset = 0;    // byte offset of the slot in the vtable: 4 x the slot index
    uint32_t arg_count = 0; // stack words, the object pointer included; for reference only
    HostHandler handler = nullptr;
};

// Builds a vtable of `slot_count` thunks in the guest heap and answers its guest address. Slot i
// takes the handler of the first ComSlot with offset 4 x i, or none; its thunk is named
// "{interface} method {offset:#x}". Every call makes new thunks and a new vtable, so owners build
// an interface once and keep its address.
uint32_t build_com_interface(CpuContext& context, std::string_view interface_name,
                             uint32_t slot_count, std::span<const ComSlot> slots);

// An 8-byte object in the guest heap whose first word is the vtable address.
uint32_t new_com_object(CpuContext& context, uint32_t vtable);

} // namespace recomp
