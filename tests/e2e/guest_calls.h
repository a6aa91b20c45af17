// Guest calls as translated code makes them, for the test programs' hand-written translations.
#pragma once

#include "cpu/memory.h"
#include "cpu/translated.h"
#include "sys/fatal.h"

#include <cstdint>
#include <fmt/format.h>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace recomp::e2e {

// A guest CALL through an import slot: arguments right to left, the continuation address, the
// call, then the return-target check of translated code.
inline uint32_t call_slot(CpuContext& context, uint32_t slot,
                          std::initializer_list<uint32_t> arguments, uint32_t continuation) {
    for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it)
        push32(context, *it);
    push32(context, continuation);
    dispatch(context, read_u32(context, slot));
    if (context.return_target != continuation)
        sys::fatal_error(fmt::format("the import returned to {:#x}", context.return_target));
    return context.eax;
}

// A guest call of the COM method at `offset` of the object's vtable, `this` first.
inline uint32_t call_method(CpuContext& context, uint32_t object, uint32_t offset,
                            std::initializer_list<uint32_t> arguments, uint32_t continuation) {
    for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it)
        push32(context, *it);
    push32(context, object);
    push32(context, continuation);
    dispatch(context, read_u32(context, read_u32(context, object) + offset));
    if (context.return_target != continuation)
        sys::fatal_error(fmt::format("the method returned to {:#x}", context.return_target));
    return context.eax;
}

inline uint32_t put_string(CpuContext& context, uint32_t address, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        write_u8(context, address + uint32_t(i), uint8_t(text[i]));
    write_u8(context, address + uint32_t(text.size()), 0);
    return address;
}

} // namespace recomp::e2e
