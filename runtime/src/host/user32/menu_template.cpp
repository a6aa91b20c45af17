// The readers of menu and accelerator resources, apart from the functions that use them so that
// they stand alone (the fuzz targets build them by themselves).
#include "host/user32/menu.h"

#include "cpu/memory.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"

#include <algorithm>

namespace recomp {

namespace {

constexpr uint8_t mf_grayed_or_disabled = 0x03;
constexpr uint8_t mf_checked = 0x08;
constexpr uint8_t mf_popup = 0x10;
constexpr uint8_t mf_end = 0x80;
constexpr uint32_t accelerator_entry_size = 8;

// Deeper popups than any real menu has end the menu: the tree stays small enough to walk and
// destroy by recursion whatever the resource holds.
constexpr int deepest_level = 32;

// An item is its flags, an id unless it is a popup, and its text; a popup's own level follows
// directly after the text. The cursor is shared by reference, so after the recursion the outer
// level goes on where the inner one stopped.
std::vector<MenuItem> parse_level(CpuContext& context, uint32_t& cursor, uint32_t end, int depth) {
    std::vector<MenuItem> items;
    // Four bytes cover the flags and the id, so both reads below stay before `end`. The sum is in
    // 64 bits so that a high address can't wrap.
    while (uint64_t(cursor) + 4 <= end) {
        // The flags take two bytes, but those tested here are all in the low one.
        uint8_t flags = read_u8(context, cursor);
        cursor += 2;
        bool popup = flags & mf_popup;
        uint16_t id = 0;
        if (!popup) {
            id = read_u16(context, cursor);
            cursor += 2;
        }
        auto text = read_guest_wide_string_within(context, cursor, end);
        // Moving the cursor to `end` stops the enclosing levels too, since their loops test the
        // same cursor. The item being read is dropped, while those already read are kept.
        if (!text || (popup && depth >= deepest_level)) {
            cursor = end;
            break;
        }
        cursor = text->next;
        MenuItem item;
        if (popup)
            item.submenu = parse_level(context, cursor, end, depth + 1);
        std::tie(item.text, item.shortcut_text) = split_menu_text(text->text);
        item.id = id;
        // A command with id 0 and no label is a separator; a popup without a label is not.
        item.separator = id == 0 && item.text.empty() && !popup;
        item.greyed = flags & mf_grayed_or_disabled;
        item.ticked = flags & mf_checked;
        items.push_back(std::move(item));
        // Tested after the item is added, because the flag sits on the level's last item, not
        // behind it.
        if (flags & mf_end)
            break;
    }
    return items;
}

} // namespace

std::vector<MenuItem> parse_menu_template(CpuContext& context, uint32_t& cursor, uint32_t end) {
    return parse_level(context, cursor, end, 0);
}

std::pair<std::string, std::string> split_menu_text(std::string_view text) {
    auto tab = text.find('\t');
    // Without a tab the position is npos, and the label is the whole text.
    std::string_view label = text.substr(0, tab);
    std::string shortcut;
    if (tab != std::string_view::npos)
        shortcut = text.substr(tab + 1);
    // "&Open", a tab and "Ctrl+O" give "Open" and "Ctrl+O".
    std::string kept;
    std::copy_if(label.begin(), label.end(), std::back_inserter(kept),
                 [](char c) { return c != '&'; });
    return {std::move(kept), std::move(shortcut)};
}

MenuItem* find_menu_item(std::span<MenuItem> items, int32_t id) {
    for (MenuItem& item : items) {
        if (item.submenu.empty()) {
            if (item.id == id && !item.separator)
                return &item;
            continue;
        }
        // An item with children is searched but its own id isn't compared.
        if (MenuItem* found = find_menu_item(item.submenu, id))
            return found;
    }
    return nullptr;
}

std::vector<AcceleratorEntry> read_accelerator_table(CpuContext& context, ResourceData table) {
    // Rounds down: a size of 20 gives 2 entries and leaves 4 bytes unread.
    std::vector<AcceleratorEntry> entries(table.size / accelerator_entry_size);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        uint32_t at = table.address + static_cast<uint32_t>(accelerator_entry_size * i);
        // The flags, key and command take the first 6 bytes of the 8; the last two are passed
        // over.
        entries[i] = {read_u16(context, at), read_u16(context, at + 2), read_u16(context, at + 4)};
    }
    return entries;
}

} // namespace recomp
