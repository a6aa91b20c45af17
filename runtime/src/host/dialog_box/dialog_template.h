#pragma once

// Dialog templates read from the game's resources, the control model made from them and the
// small operations on the stack of open dialogs.

#include "cpu/context.h"
#include "host/dialog_box/dialog_box_state.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recomp {

struct HostState;

struct DialogTemplateItem {
    std::string class_name; // an ordinal's class by name ("Button"), else "#" and the number
    std::string title;      // an ordinal as "#" and the number
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t cx = 0;
    uint16_t cy = 0;
    uint32_t id = 0;
    uint32_t style = 0;
};

struct DialogTemplate {
    std::string title;
    std::vector<DialogTemplateItem> items;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t style = 0;
};

// One sz_Or_Ord field: an ordinal, or a string.
struct SzOrOrd {
    std::optional<uint16_t> ordinal;
    std::string text;
};

// The sz_Or_Ord field at `cursor`, moving the cursor past it; none, with the cursor left alone,
// when the field doesn't lie whole below `end`.
std::optional<SzOrOrd> read_sz_or_ord(CpuContext& context, uint32_t& cursor, uint32_t end);

// The RT_DIALOG resource with that id, classic or extended; none when there is no such resource.
// Reading stops at the resource's end: only the items that lie whole inside it are kept, and a
// header that doesn't fit gives no items.
std::optional<DialogTemplate> parse_dialog_template(CpuContext& context, uint32_t template_id);

ControlKind classify_control(const DialogTemplateItem& item);

// "Button(Check { own: true })", "Words", ...: the form kinds take in messages.
std::string control_kind_debug(const ControlKind& kind);

// The controls of the items, in order, each with a new handle from the host's counter.
std::vector<DialogControl> build_dialog_controls(HostState& host,
                                                 std::span<const DialogTemplateItem> items);

// The text with every '&' removed.
std::string strip_mnemonics(std::string_view text);

// Checks the radio button at `index` and clears the other radio buttons of its WS_GROUP group.
void check_radio_in_group(std::vector<DialogControl>& controls, std::size_t index);

// A text in double quotes with backslash escapes, as every dialog line prints texts.
std::string debug_quoted(std::string_view text);

// The operations on the open dialogs. A dialog is found by its handle (the first with it); a
// control by its handle, through the dialogs from the oldest.
OpenDialog* find_open_dialog(HostState& host, uint32_t dialog);
DialogControl* find_dialog_control(HostState& host, uint32_t control);
bool end_dialog(HostState& host, uint32_t dialog, int32_t code);
uint32_t dialog_item_handle(HostState& host, uint32_t dialog, uint32_t id);
bool check_radio_range(HostState& host, uint32_t dialog, uint32_t first, uint32_t last,
                       uint32_t checked);
bool set_control_text(HostState& host, uint32_t control, std::string_view text);
std::optional<std::string> control_text(HostState& host, uint32_t control);
bool enable_control(HostState& host, uint32_t control, bool enable);
bool show_control(HostState& host, uint32_t control, bool show);
bool is_dialog_window(HostState& host, uint32_t handle);
// Appends the action to the newest open dialog; false when none is open.
bool queue_dialog_action(HostState& host, const DialogAction& action);

} // namespace recomp
