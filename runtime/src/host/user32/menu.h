#pragma once

// The game's menus and accelerators, read from its resources.

#include "cpu/context.h"
#include "host/user32/resource.h"
#include "host/user32/user32_state.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace recomp {

struct HostState;

// The items of one menu level from `cursor` on, with their popups' levels; the cursor moves past
// what was read. Reading stops at `end`: a level without its last-item flag ends there, and so
// does every level once a text has no zero unit before it.
std::vector<MenuItem> parse_menu_template(CpuContext& context, uint32_t& cursor, uint32_t end);

// (label, shortcut text): the text before the first tab with every '&' removed, and the text
// after it unchanged.
std::pair<std::string, std::string> split_menu_text(std::string_view text);

// The entries of an accelerator table: as many whole 8-byte entries as its size holds. The
// table must lie inside the image (find_resource sees to that).
std::vector<AcceleratorEntry> read_accelerator_table(CpuContext& context, ResourceData table);

// Depth first, the first command item with that id: never a popup or a separator.
MenuItem* find_menu_item(std::span<MenuItem> items, int32_t id);

// find_menu_item in the menu of that handle; none when the handle names no menu.
MenuItem* find_menu_item_by_id(HostState& host, uint32_t menu, int32_t id);

// Shows the main window's menu as the in-window menu bar and runs it until the player chooses or
// leaves.
void open_menu_bar(CpuContext& context);

namespace user32 {

uint32_t load_menu_a(CpuContext&, uint32_t, uint32_t);
uint32_t set_menu(CpuContext&, uint32_t, uint32_t);
uint32_t destroy_menu(CpuContext&, uint32_t);
uint32_t check_menu_radio_item(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t enable_menu_item(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t set_menu_item_info_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t load_accelerators_a(CpuContext&, uint32_t, uint32_t);
uint32_t translate_accelerator_a(CpuContext&, uint32_t, uint32_t, uint32_t);

} // namespace user32

} // namespace recomp
