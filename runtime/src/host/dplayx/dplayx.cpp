/*
 * Serves a DirectPlay that is present but offers no network: creating a session object or listing
 * providers fails, while a lobby object can be made and answers a few methods with constants.
 * Imports are matched by ordinal, and the lobby is reached through the vtable that create_lobby
 * builds.
 */
#include "host/dplayx/dplayx.h"

#include "cpu/memory.h"
#include "host/mod/com.h"
#include "host/mod/handler.h"

namespace recomp {

namespace {

constexpr uint32_t e_fail = 0x80004005;
constexpr uint32_t dperr_not_lobbied = 0x8877042E;

uint32_t create_direct_play(CpuContext&, uint32_t, uint32_t, uint32_t) {
    return e_fail;
}

// Fails without invoking the guest's callback, so the guest is told of no provider at all.
uint32_t enumerate_service_providers(CpuContext&, uint32_t, uint32_t) {
    return e_fail;
}

uint32_t lobby_add_ref(CpuContext&, uint32_t) {
    return 1;
}

uint32_t lobby_release(CpuContext&, uint32_t) {
    return 0;
}

uint32_t lobby_enum_address_types(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}

uint32_t lobby_get_connection_settings(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t) {
    return dperr_not_lobbied;
}

uint32_t create_lobby(CpuContext& context, uint32_t, uint32_t result, uint32_t, uint32_t,
                      uint32_t) {
    // A new vtable at every call: lobby objects are rare and share nothing.
    const ComSlot slots[] = {
        {0x4, 1, stdcall_handler<lobby_add_ref>},
        {0x8, 1, stdcall_handler<lobby_release>},
        {0x18, 5, stdcall_handler<lobby_enum_address_types>},
        {0x20, 4, stdcall_handler<lobby_get_connection_settings>},
    };
    // The first number of a slot is a byte offset in the vtable, four bytes to a method: 0x18 is
    // method 6 and 0x20 method 8 of the 16. The second counts argument words, the object pointer
    // included.
    uint32_t vtable = build_com_interface(context, "IDirectPlayLobby", 16, slots);
    write_u32(context, result, new_com_object(context, vtable));
    return 0;
}

struct Entry {
    std::string_view name;
    HostHandler handler;
};

constexpr Entry table[] = {
    {"#1", stdcall_handler<create_direct_play>},
    {"#2", stdcall_handler<enumerate_service_providers>},
    {"#4", stdcall_handler<create_lobby>},
};

} // namespace

HostHandler match_dplayx_import(std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

} // namespace recomp
