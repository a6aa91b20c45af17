#pragma once

// The main window's menu drawn and run as a bar inside the game window.

#include "host/user32/user32_state.h"
#include "host/video/video_state.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace recomp {

struct CpuContext;

// Index 0: the top-level item whose title is highlighted; each further index the highlighted item
// of the drop-down opened from the one before.
using MenuPath = std::vector<std::size_t>;

struct MenuTitle {
    std::size_t index = 0; // of the top-level item
    SDL_FRect rect{};
};

struct MenuRow {
    std::size_t index = 0; // of the item in its list
    SDL_FRect rect{};
};

struct MenuPanel {
    SDL_FRect rect{};
    std::vector<MenuRow> items;
};

struct MenuLayout {
    std::vector<MenuTitle> titles;
    std::vector<MenuPanel> panels; // one per open drop-down, outermost first
};

struct MenuHit {
    enum class Kind : uint8_t { Title, Item, OnMenu, Outside };
    Kind kind = Kind::Outside;
    std::size_t position = 0; // Item: the path position of the panel's list
    std::size_t index = 0;    // Title: the top-level index; Item: the item's index
    bool operator==(const MenuHit&) const = default;
};

// Not a separator, with a text or a submenu, and not greyed.
bool is_selectable(const MenuItem& item);

MenuLayout layout_menu(std::span<const MenuItem> items, const MenuPath& path);
// The bar and the open drop-downs; the renderer back end presents them.
void draw_menu(VideoState& video, std::span<const MenuItem> items, const MenuPath& path);
MenuHit menu_hit_test(const MenuLayout& layout, float x, float y);
// Opens the submenu of the path's last item when that item is selectable and has one, with its
// first selectable item highlighted; true when it appended an index.
bool enter_submenu(std::span<const MenuItem> items, MenuPath& path);
// The list reached by following every index of the path through the submenus; empty when an
// index has no item.
std::span<const MenuItem> items_at_path(std::span<const MenuItem> items,
                                        std::span<const std::size_t> path);

// Runs the menu until the player chooses or leaves: (chosen, command id). (false, 0) at once when
// there is no window or no top-level item can be selected.
std::pair<bool, int32_t> run_window_menu(CpuContext& context, std::span<const MenuItem> items);

// Scripted runs: the menu with its first drop-down open, as "menu.png" in the script's output
// folder (OpenGL only).
void save_menu_picture(CpuContext& context, std::span<const MenuItem> items);

} // namespace recomp
