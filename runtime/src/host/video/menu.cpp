/*
 * Runs a menu bar with nested panels as a modal loop until an item is chosen or the menu is
 * closed. The whole open state is one MenuPath: the index of the title, then an index for each
 * open panel. Input changes the path through MenuRun, and layout_menu works out titles and panels
 * afresh from the items and the path. Drawing and hit testing both use that layout, so the pointer
 * meets what the path shows. run_window_menu holds the VideoState meanwhile and returns it to the
 * host before finish_interface.
 */
#include "host/video/menu.h"

#include "cpu/context.h"
#include "host/mod/host_state.h"
#include "host/video/controls.h"
#include "host/video/font.h"
#include "host/video/modal_input.h"
#include "host/video/video.h"

#include <algorithm>
#include <optional>

namespace recomp {

namespace {

constexpr float bar_height = 18.0f;

// An item with neither text nor submenu takes no space, yet it still counts in the indices, which
// refer to the full list.
bool has_row(const MenuItem& item) {
    return !item.text.empty() || !item.submenu.empty();
}

// The right and bottom edges are excluded, so a point on the border of two adjoining rows belongs
// to one of them.
bool contains(const SDL_FRect& rect, float x, float y) {
    return x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
}

std::optional<std::size_t> first_selectable(std::span<const MenuItem> items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (is_selectable(items[i]))
            return i;
    }
    return std::nullopt;
}

// The next selectable index after `from` in that direction, wrapping; `from` when there is none.
std::size_t step_selectable(std::span<const MenuItem> items, std::size_t from, int direction) {
    std::size_t count = items.size();
    std::size_t index = from;
    // The last try comes back to `from`, so the search ends even when nothing is selectable; an
    // empty list skips the loop and its modulo.
    for (std::size_t tries = 0; tries < count; ++tries) {
        // Backwards from 0 in a list of 5 gives (0 + 4) % 5 = 4, with no unsigned underflow.
        index = direction > 0 ? (index + 1) % count : (index + count - 1) % count;
        if (is_selectable(items[index]))
            return index;
    }
    return from;
}

// Null for an empty path or one that leads outside the lists. The pointer refers into the caller's
// items.
const MenuItem* item_at_end(std::span<const MenuItem> items, const MenuPath& path) {
    if (path.empty())
        return nullptr;
    auto list = items_at_path(items, std::span(path).first(path.size() - 1));
    return path.back() < list.size() ? &list[path.back()] : nullptr;
}

// Null when the layout gave that item no title.
const SDL_FRect* title_rect(const MenuLayout& layout, std::size_t index) {
    for (const MenuTitle& title : layout.titles) {
        if (title.index == index)
            return &title.rect;
    }
    return nullptr;
}

// Measures the list in one loop and places its rows in a second. Both must skip the same items and
// use the same heights, 8 for a separator and 16 for a row, or the rows would not fill the panel.
MenuPanel layout_panel(std::span<const MenuItem> list, float anchor_x, float anchor_y) {
    float widest = 0.0f;
    float height = 0.0f;
    for (const MenuItem& item : list) {
        if (item.separator) {
            height += 8.0f;
            continue;
        }
        if (!has_row(item))
            continue;
        height += 16.0f;
        // A submenu reserves room for its arrow in place of the shortcut. The gap of 24 is added
        // when something stands on the right: a text of 50 with a shortcut of 30 needs 104, which
        // makes the panel 140 wide.
        float extra = !item.submenu.empty() ? 8.0f : text_width(item.shortcut_text);
        widest = std::max(widest, (extra > 0.0f ? extra + 24.0f : 0.0f) + text_width(item.text));
    }
    float w = std::max(widest + 36.0f, 120.0f);
    float h = height + 6.0f;
    MenuPanel panel;
    // The inner minimum pulls the panel back onto the 640 x 480 screen, so one 140 wide anchored
    // at 600 starts at 500. The outer maximum keeps the top left corner visible if the panel is
    // larger than the screen.
    panel.rect = {std::max(0.0f, std::min(640.0f - w, anchor_x)),
                  std::max(0.0f, std::min(480.0f - h, anchor_y)), w, h};
    float row_y = panel.rect.y + 3.0f;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const MenuItem& item = list[i];
        if (!item.separator && !has_row(item))
            continue;
        float row_height = item.separator ? 8.0f : 16.0f;
        // The row keeps the item's index in the full list, since skipped items make it differ from
        // the row's number.
        panel.items.push_back({i, {panel.rect.x + 3.0f, row_y, w - 6.0f, row_height}});
        row_y += row_height;
    }
    return panel;
}

void draw_panel_row(VideoState& video, const MenuItem& item, const SDL_FRect& row,
                    bool highlighted) {
    float x = row.x, y = row.y, w = row.w;
    if (item.separator) {
        set_draw_rgb(video, ui_shadow);
        draw_line(video, x + 1, y + 3, x + w - 2, y + 3);
        set_draw_rgb(video, ui_light);
        draw_line(video, x + 1, y + 4, x + w - 2, y + 4);
        return;
    }
    if (highlighted) {
        set_draw_rgb(video, ui_selection);
        fill_rect(video, row);
    }
    // Grey wins over the highlight, so a greyed item keeps its colour even on the selection bar.
    uint32_t colour = item.greyed ? ui_shadow : highlighted ? ui_light : ui_dark;
    set_draw_rgb(video, colour);
    draw_text(video, x + 18, y + 4, item.text);
    if (item.ticked) {
        // The tick is two strokes, drawn a second time one pixel lower to thicken it.
        draw_line(video, x + 5, y + 8, x + 7, y + 10);
        draw_line(video, x + 7, y + 10, x + 12, y + 5);
        draw_line(video, x + 5, y + 9, x + 7, y + 11);
        draw_line(video, x + 7, y + 11, x + 12, y + 6);
    }
    if (!item.submenu.empty()) {
        // Four upright lines, shorter towards the right, make an arrow that points right.
        draw_line(video, x + w - 13, y + 5, x + w - 13, y + 11);
        draw_line(video, x + w - 12, y + 6, x + w - 12, y + 10);
        draw_line(video, x + w - 11, y + 7, x + w - 11, y + 9);
        draw_line(video, x + w - 10, y + 8, x + w - 10, y + 8);
    } else if (!item.shortcut_text.empty()) {
        // Aligned to end 9 pixels before the row's right edge.
        draw_text(video, x + w - 9 - text_width(item.shortcut_text), y + 4, item.shortcut_text);
    }
}

// The interaction of one open menu: the path, the press target, the press records.
struct MenuRun {
    // A view of the caller's items, which must outlive the run.
    std::span<const MenuItem> items;
    MenuPath path;
    // What lay under the pointer when the left button went down; the release is compared with it.
    std::optional<MenuHit> press_target;
    DialogUiState input;
    // Setting it ends the loop: true with the id of the chosen item, or false and 0 for a closed
    // menu.
    std::optional<std::pair<bool, int32_t>> result;

    // Replaces the whole path, which closes all open panels, and then opens the new title's
    // submenu if it has a selectable item.
    void to_top_level(int direction) {
        std::size_t from = path.empty() ? 0 : path.front();
        path = {step_selectable(items, from, direction)};
        enter_submenu(items, path);
    }

    void to_item(int direction) {
        // A path of one index has no open panel to move in.
        if (path.size() < 2)
            return;
        auto list = items_at_path(items, std::span(path).first(path.size() - 1));
        if (list.empty())
            return;
        path.back() = step_selectable(list, path.back(), direction);
    }

    // Opens the submenu at the end of the path or, for an item without one, makes its id the
    // result. A submenu with nothing selectable in it does neither.
    void activate() {
        const MenuItem* item = item_at_end(items, path);
        if (!item || !is_selectable(*item))
            return;
        if (!enter_submenu(items, path) && item->submenu.empty())
            result = {true, item->id};
    }

    void back() {
        // With a title alone or one open panel, going back closes the whole menu. Deeper down it
        // closes the last panel: {1, 3, 0} becomes {1, 3}.
        if (path.size() < 3)
            result = {false, 0};
        else
            path.pop_back();
    }

    void motion(float x, float y) {
        MenuHit hit = menu_hit_test(layout_menu(items, path), x, y);
        // Moving to another title switches menus at once. Over the title already open the path
        // stays, so its panels do not collapse.
        if (hit.kind == MenuHit::Kind::Title && (path.empty() || hit.index != path.front())) {
            path = {hit.index};
            enter_submenu(items, path);
            return;
        }
        if (hit.kind != MenuHit::Kind::Item)
            return;
        // The item is already on the path, so the submenus opened beyond it are left alone.
        if (path.size() > hit.position && path[hit.position] == hit.index)
            return;
        // Cuts the path at the panel under the pointer. With {0, 2, 1} open, moving to selectable
        // item 4 of the first panel, position 1, leaves {0} and then gives {0, 4}, plus one more
        // index if that item opens a submenu.
        path.resize(std::min(path.size(), hit.position));
        auto list = items_at_path(items, path);
        if (hit.index < list.size() && is_selectable(list[hit.index])) {
            path.push_back(hit.index);
            enter_submenu(items, path);
        }
    }

    void left_release(float x, float y) {
        MenuHit hit = menu_hit_test(layout_menu(items, path), x, y);
        std::optional<MenuHit> target = press_target;
        // Cleared before any return, so a press is matched with one release at most.
        press_target.reset();
        // Both ends of the click must be of the same kind; a press on the menu released outside
        // does not close it.
        if (!target || target->kind != hit.kind)
            return;
        switch (hit.kind) {
        case MenuHit::Kind::Title: {
            // With a panel open, a click on the title changes nothing. With none open it tries to
            // open one, and a title that has nothing to open gives its own id below.
            if (hit.index != target->index || path.size() != 1 || enter_submenu(items, path))
                return;
            const MenuItem& item = items[hit.index];
            if (!item.separator && has_row(item) && !item.greyed)
                result = {true, item.id};
            return;
        }
        case MenuHit::Kind::Item:
            if (hit.position != target->position || hit.index != target->index)
                return;
            // The pointer may already have opened a submenu beyond the clicked item. The path is
            // rebuilt to end at that item, because activate works on the path's end.
            path.resize(std::min(path.size(), hit.position));
            path.push_back(hit.index);
            activate();
            return;
        case MenuHit::Kind::Outside:
            result = {false, 0};
            return;
        case MenuHit::Kind::OnMenu:
            return;
        }
    }

    void key_down(uint32_t key) {
        if (key == SDLK_RIGHT) {
            // Right enters the submenu of the highlighted panel item. From the bar, or where there
            // is no submenu to enter, it goes on to the next title.
            if (!(path.size() > 1 && enter_submenu(items, path)))
                to_top_level(+1);
        } else if (key == SDLK_LEFT) {
            // In the bar or the first panel, Left goes to the previous title; in a deeper panel it
            // closes that panel.
            if (path.size() <= 2)
                to_top_level(-1);
            else
                path.pop_back();
        } else if (key == SDLK_DOWN || key == SDLK_UP) {
            // From the bar, Up and Down alike open the panel at its first selectable item.
            if (path.size() == 1)
                enter_submenu(items, path);
            else
                to_item(key == SDLK_DOWN ? +1 : -1);
        }
    }

    // False when the window went away while the game's input had the event.
    bool handle(CpuContext& context, std::unique_ptr<VideoState>& video, const SDL_Event& event) {
        // An event taken by the shared handling does not reach the menu.
        if (handle_shared_event(*video, input, event))
            return true;
        switch (event.type) {
        case SDL_EVENT_KEY_DOWN:
            // Handed over before hold_key, so the menu neither records a hotkey nor acts on it.
            if (is_hotkey_key(event.key.key))
                return hand_to_game(context, video, event);
            hold_key(input, event.key.key);
            key_down(event.key.key);
            return true;
        case SDL_EVENT_KEY_UP: {
            // Confirming and going back wait for a release that release_key accepts.
            if (!release_key(input, event))
                return true;
            uint32_t key = event.key.key;
            if (is_confirm_key(key))
                activate();
            else if (key == SDLK_ESCAPE)
                back();
            return true;
        }
        case SDL_EVENT_MOUSE_MOTION:
            motion(event.motion.x, event.motion.y);
            return true;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            hold_mouse_button(input, event.button.button);
            // Recorded for any place, also outside the menu, since closing by a click there needs
            // the press as well as the release.
            if (event.button.button == mouse_left)
                press_target =
                    menu_hit_test(layout_menu(items, path), event.button.x, event.button.y);
            return true;
        case SDL_EVENT_MOUSE_BUTTON_UP:
            if (!release_mouse_button(input, event))
                return true;
            if (event.button.button == mouse_left)
                left_release(event.button.x, event.button.y);
            else if (event.button.button == mouse_right)
                back();
            return true;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
            uint8_t button = event.gbutton.button;
            hold_pad_button(input, button);
            // The pad's directions are replayed as arrow keys, so both follow the rules of
            // key_down.
            if (button == pad_up)
                key_down(SDLK_UP);
            else if (button == pad_down)
                key_down(SDLK_DOWN);
            else if (button == pad_left)
                key_down(SDLK_LEFT);
            else if (button == pad_right)
                key_down(SDLK_RIGHT);
            return true;
        }
        case SDL_EVENT_GAMEPAD_BUTTON_UP: {
            if (!release_pad_button(input, event))
                return true;
            uint8_t button = event.gbutton.button;
            if (button == pad_south)
                activate();
            else if (is_pad_back(button))
                back();
            return true;
        }
        default:
            return true;
        }
    }
};

// The first selectable title with its submenu entered, as in {0, 0}, or the title alone if nothing
// can be opened. Empty when no title is selectable.
MenuPath opening_path(std::span<const MenuItem> items) {
    MenuPath path;
    if (auto first = first_selectable(items)) {
        path.push_back(*first);
        enter_submenu(items, path);
    }
    return path;
}

} // namespace

bool is_selectable(const MenuItem& item) {
    return !item.separator && has_row(item) && !item.greyed;
}

// Follows each index into that item's submenu. An empty path gives the top list itself, and an
// index out of range gives an empty list, so a path that no longer fits is not read past the end.
std::span<const MenuItem> items_at_path(std::span<const MenuItem> items,
                                        std::span<const std::size_t> path) {
    for (std::size_t index : path) {
        if (index >= items.size())
            return {};
        items = items[index].submenu;
    }
    return items;
}

// On success the path grows by one index, the submenu's first selectable item; on failure it is
// unchanged. Callers use the result to tell whether a panel opened.
bool enter_submenu(std::span<const MenuItem> items, MenuPath& path) {
    const MenuItem* item = item_at_end(items, path);
    if (!item || !is_selectable(*item) || item->submenu.empty())
        return false;
    auto first = first_selectable(item->submenu);
    if (!first)
        return false;
    path.push_back(*first);
    return true;
}

MenuLayout layout_menu(std::span<const MenuItem> items, const MenuPath& path) {
    MenuLayout layout;
    float x = 4.0f;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        if (item.separator || !has_row(item))
            continue;
        float width = item.text.empty() ? 0.0f : text_width(item.text);
        // The title keeps the item's index in the full list, as hidden items and separators are
        // skipped.
        layout.titles.push_back({i, {x, 1.0f, width + 16.0f, 16.0f}});
        x += width + 16.0f;
    }
    // A path of n indices opens up to n - 1 panels. {1, 3, 0} opens the submenu of title 1 and
    // then that of its item 3; the last index just marks the highlighted row.
    for (std::size_t level = 1; level < path.size(); ++level) {
        auto parent_list = items_at_path(items, std::span(path).first(level - 1));
        std::size_t parent = path[level - 1];
        if (parent >= parent_list.size())
            break;
        float anchor_x = 4.0f, anchor_y = bar_height;
        if (level == 1) {
            if (const SDL_FRect* title = title_rect(layout, parent))
                anchor_x = title->x;
        } else {
            // Level 1 either adds a panel or ends the loop, so from level 2 on there is a previous
            // panel to read.
            const MenuPanel& previous = layout.panels.back();
            float row_y = previous.rect.y + 3.0f;
            for (const MenuRow& row : previous.items) {
                if (row.index == parent)
                    row_y = row.rect.y;
            }
            // The new panel overlaps its parent by 3. Starting 3 above the parent's row makes up
            // for the panel's own top margin, so its first row lines up with that row unless the
            // screen's edge moves it.
            anchor_x = previous.rect.x + previous.rect.w - 3.0f;
            anchor_y = row_y - 3.0f;
        }
        layout.panels.push_back(layout_panel(parent_list[parent].submenu, anchor_x, anchor_y));
    }
    return layout;
}

void draw_menu(VideoState& video, std::span<const MenuItem> items, const MenuPath& path) {
    MenuLayout layout = layout_menu(items, path);
    draw_interface_background(video);
    set_draw_rgb(video, ui_face);
    fill_rect(video, {0.0f, 0.0f, 640.0f, bar_height});
    set_draw_rgb(video, ui_shadow);
    draw_line(video, 0.0f, 17.0f, 640.0f, 17.0f);

    for (const MenuTitle& title : layout.titles) {
        const MenuItem& item = items[title.index];
        bool highlighted = !path.empty() && path.front() == title.index;
        if (highlighted) {
            set_draw_rgb(video, ui_selection);
            fill_rect(video, title.rect);
        }
        set_draw_rgb(video, highlighted ? ui_light : item.greyed ? ui_shadow : ui_dark);
        draw_text(video, title.rect.x + 8.0f, title.rect.y + (title.rect.h - 8.0f) / 2.0f,
                  item.text);
    }

    // Drawn from the outermost to the deepest, so a submenu covers the panel it overlaps. Panel p
    // lists the items reached by the first p + 1 indices, and the next index is its highlight.
    for (std::size_t p = 0; p < layout.panels.size(); ++p) {
        const MenuPanel& panel = layout.panels[p];
        draw_raised_bevel(video, panel.rect);
        auto list = items_at_path(items, std::span(path).first(p + 1));
        std::optional<std::size_t> highlighted;
        if (p + 1 < path.size())
            highlighted = path[p + 1];
        for (const MenuRow& row : panel.items)
            draw_panel_row(video, list[row.index], row.rect, highlighted == row.index);
    }
    if (!video.gl)
        video.sdl.SDL_RenderPresent(video.renderer);
}

MenuHit menu_hit_test(const MenuLayout& layout, float x, float y) {
    // Searched from the deepest panel outwards, the reverse of the drawing order, so the panel
    // seen on top gets the point.
    for (std::size_t p = layout.panels.size(); p-- > 0;) {
        const MenuPanel& panel = layout.panels[p];
        if (!contains(panel.rect, x, y))
            continue;
        for (const MenuRow& row : panel.items) {
            // Position p + 1 is the place in the path that holds this panel's index, which motion
            // and left_release rely on when they cut the path.
            if (contains(row.rect, x, y))
                return {MenuHit::Kind::Item, p + 1, row.index};
        }
        // The panel's margin is part of the menu, so a click there does not close it.
        return {MenuHit::Kind::OnMenu, 0, 0};
    }
    for (const MenuTitle& title : layout.titles) {
        if (contains(title.rect, x, y))
            return {MenuHit::Kind::Title, 0, title.index};
    }
    // The free part of the bar counts as the menu too.
    if (y < bar_height)
        return {MenuHit::Kind::OnMenu, 0, 0};
    return {MenuHit::Kind::Outside, 0, 0};
}

std::pair<bool, int32_t> run_window_menu(CpuContext& context, std::span<const MenuItem> items) {
    HostState& host = *context.host;
    // Checked before the window is taken from the host, so this early return leaves the host as it
    // was.
    if (!first_selectable(items) || !host.video)
        return {false, 0};
    std::unique_ptr<VideoState> video = std::move(host.video);
    show_interface_cursor(*video);

    MenuRun run{items, opening_path(items), std::nullopt, {}, std::nullopt};
    while (!run.result) {
        SDL_Event event;
        // Polling stops at the first result, which leaves later events in the queue.
        while (!run.result && video->sdl.SDL_PollEvent(&event)) {
            map_event_to_screen(*video, event);
            // This leaves the inner loop alone; the test for a missing window below ends the outer
            // one.
            if (!run.handle(context, video, event))
                break;
        }
        if (!video)
            break;
        if (run.result)
            break;
        draw_menu(*video, items, run.path);
        present_interface(host, *video, FrameSleep::Yes);
        // The loop holds up its caller while the menu is open, so this callback, if set, is run
        // once per frame from here.
        if (auto tick = host.pump_neighbours.mix_audio_tick)
            tick(context);
    }
    // Put back before finish_interface, which is given the context and the input records but not
    // the window. If the window was lost, the host stays without one.
    host.video = std::move(video);
    finish_interface(context, run.input);
    // No result means that the window went away, which counts as nothing chosen.
    return run.result.value_or(std::pair<bool, int32_t>{false, 0});
}

void save_menu_picture(CpuContext& context, std::span<const MenuItem> items) {
    HostState& host = *context.host;
    VideoState* video = host.video.get();
    if (!video || !first_selectable(items))
        return;
    // Shows the menu as run_window_menu would first draw it, with the opening path.
    draw_menu(*video, items, opening_path(items));
    save_interface_picture(host, *video, "menu.png", "menu");
}

} // namespace recomp
