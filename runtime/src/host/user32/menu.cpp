/*
 * Keeps the guest's menus as item trees under their handles and turns menu choices and accelerator
 * keys into wm_command. load_menu_a parses a tree, set_menu picks the one to show and marks it
 * pending, and open_menu_bar runs it. The functions that tick, grey or rename items find them by
 * id through find_menu_item_by_id and change the stored tree, so the bar shows the change the next
 * time it opens. Accelerators are one table for the whole host, replaced by each successful load.
 */
#include "host/user32/menu.h"

#include "cpu/memory.h"
#include "host/dinput/dinput.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"
#include "host/user32/resource.h"
#include "host/user32/window.h"
#include "sys/platform.h"

#include <algorithm>

namespace recomp {

namespace {

constexpr uint8_t mf_checked = 0x08;
constexpr uint32_t mf_byposition = 0x400;
constexpr uint32_t miim_state = 0x01;
constexpr uint32_t miim_type = 0x10;
// One handle serves for whatever table is loaded; translate_accelerator_a doesn't look at the
// handle it gets.
constexpr uint32_t accelerator_handle = 68;
constexpr uint16_t fvirtkey = 0x01;
constexpr uint16_t modifiers_and_virtkey = 0x1D; // FVIRTKEY, FSHIFT, FCONTROL, FALT
// Bounds the loop over a guest's id range. Ids parsed from a template are 16 bits wide, so there
// are no more than this many of them.
constexpr uint64_t most_radio_ids = 65'536;
// Can't clash with a parsed id, which lies between 0 and 65,535.
constexpr int32_t quit_command = -1;

} // namespace

// The pointer leads into the stored tree: it must not be kept after the menu is destroyed or its
// items change.
MenuItem* find_menu_item_by_id(HostState& host, uint32_t menu, int32_t id) {
    auto found = host.user32.menus.find(menu);
    if (found == host.user32.menus.end())
        return nullptr;
    return find_menu_item(found->second, id);
}

void open_menu_bar(CpuContext& context) {
    HostState& host = *context.host;
    auto menu = host.user32.menus.find(host.main_menu);
    if (menu == host.user32.menus.end())
        return;
    // A copy with the system's own Quit: the game's menu stays as it is.
    std::vector<MenuItem> items = menu->second;
    items.push_back(MenuItem{.separator = true});
    items.push_back(MenuItem{.text = "Quit", .id = quit_command});
    if (!host.video)
        return;
    // With the watchdog on, the menu is saved as a picture and no choice is waited for.
    if (host.script.watchdog_on) {
        host.pump_neighbours.save_menu_picture(context, items);
        return;
    }
    auto [chosen, id] = host.pump_neighbours.run_window_menu(context, items);
    if (!chosen)
        return;
    // Quit ends the process here, so the game never sees its id.
    if (id == quit_command) {
        print_line("the player quit from the menu");
        sys::exit_process(0);
    }
    host.menu_command_chosen = true;
    dinput_key_state_update(host, wm_command, static_cast<uint32_t>(id));
    // A menu choice has 0 in the high word of wparam, so the id alone is passed.
    if (!host.timers.pc_mode)
        queue_message(host, wm_command, static_cast<uint32_t>(id), 0);
}

namespace user32 {

uint32_t load_menu_a(CpuContext& context, uint32_t, uint32_t name) {
    HostState& host = *context.host;
    // The handle is given out even when the resource isn't found; it then names no menu, and
    // lookups by it find nothing.
    uint32_t handle = take_handle(host);
    if (auto menu = find_resource(context, rt_menu, name)) {
        // The items start after the template's 4-byte header.
        uint32_t cursor = menu->address + 4;
        host.user32.menus[handle] =
            parse_menu_template(context, cursor, menu->address + menu->size);
    }
    return handle;
}

uint32_t set_menu(CpuContext& context, uint32_t, uint32_t menu) {
    context.host->main_menu = menu;
    // Setting menu 0 takes the menu away and also cancels an opening still pending.
    context.host->menu_open_pending = menu != 0;
    return 1;
}

uint32_t destroy_menu(CpuContext& context, uint32_t menu) {
    context.host->user32.menus.erase(menu);
    return 1;
}

uint32_t check_menu_radio_item(CpuContext& context, uint32_t menu, uint32_t first, uint32_t last,
                               uint32_t check, uint32_t) {
    if (last < first)
        return 1;
    // Summed in 64 bits: the range 0 to 0xFFFFFFFF would otherwise count 0 ids.
    uint64_t count = std::min<uint64_t>(uint64_t(last) - first + 1, most_radio_ids);
    for (uint64_t i = 0; i < count; ++i) {
        auto id = static_cast<uint32_t>(first + i);
        // With first 10, last 12 and check 11, item 11 is ticked and 10 and 12 lose their ticks.
        // Ids without an item are passed over.
        if (MenuItem* item = find_menu_item_by_id(*context.host, menu, static_cast<int32_t>(id)))
            item->ticked = id == check;
    }
    return 1;
}

uint32_t enable_menu_item(CpuContext& context, uint32_t menu, uint32_t id, uint32_t enable) {
    if (enable & mf_byposition)
        return 0;
    if (MenuItem* item = find_menu_item_by_id(*context.host, menu, static_cast<int32_t>(id)))
        item->greyed = (enable & 3) != 0;
    return 0;
}

uint32_t set_menu_item_info_a(CpuContext& context, uint32_t menu, uint32_t id, uint32_t by_position,
                              uint32_t info) {
    if (by_position != 0)
        return 1;
    MenuItem* item = find_menu_item_by_id(*context.host, menu, static_cast<int32_t>(id));
    if (!item)
        return 1;
    // Offsets in MENUITEMINFOA: mask 4, state 12, text pointer 36. Both mask bits used here lie in
    // the low byte, so one byte is enough.
    uint8_t mask = read_u8(context, info + 4);
    uint8_t state = read_u8(context, info + 12);
    uint32_t type_data = read_u32(context, info + 36);
    if ((mask & miim_type) && type_data != 0)
        std::tie(item->text, item->shortcut_text) =
            split_menu_text(read_guest_string(context, type_data));
    if (mask & miim_state) {
        item->greyed = (state & 3) != 0;
        item->ticked = (state & mf_checked) != 0;
    }
    return 1;
}

uint32_t load_accelerators_a(CpuContext& context, uint32_t, uint32_t name) {
    auto table = find_resource(context, rt_accelerator, name);
    // When the resource isn't found, the table loaded before stays in force.
    if (!table)
        return accelerator_handle;
    context.host->user32.accelerators = read_accelerator_table(context, *table);
    return accelerator_handle;
}

uint32_t translate_accelerator_a(CpuContext& context, uint32_t, uint32_t, uint32_t msg) {
    uint32_t message = read_u32(context, msg + 4);
    uint32_t wparam = read_u32(context, msg + 8);
    if (message != wm_keydown && message != wm_syskeydown)
        return 0;
    for (const AcceleratorEntry& entry : context.host->user32.accelerators) {
        // Takes virtual-key entries without Shift, Ctrl or Alt. Flags 0x81 mask to 0x01 and match;
        // 0x09, with Ctrl, stays 0x09 and doesn't.
        if ((entry.flags & modifiers_and_virtkey) != fvirtkey || entry.key != wparam)
            continue;
        uint32_t command = entry.command; // the procedure may load another table
        // The 1 in the high word marks an accelerator: command 0x123 is sent as 0x10123.
        call_window_procedure(context, wm_command, 0x10000 + command, 0);
        return 1;
    }
    return 0;
}

} // namespace user32

} // namespace recomp
