/*
 * Turns dialog resources into the control model and provides the lookups and edits that work on
 * open dialogs. The parser moves one cursor through the plain or extended layout, checking each
 * field against the resource's end, and build_dialog_controls then gives the items handles and
 * kinds. The later functions search host.open_dialogs by handle and answer null, 0, false or an
 * empty optional when nothing matches. They change the model alone and send the guest no message.
 */
#include "host/dialog_box/dialog_template.h"

#include "cpu/memory.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"
#include "host/user32/resource.h"

#include <algorithm>
#include <fmt/format.h>

namespace recomp {

namespace {

constexpr uint32_t ds_setfont = 0x40;
constexpr uint32_t ws_group = 0x00020000;
constexpr uint32_t ws_disabled = 0x08000000;
constexpr uint32_t ws_visible = 0x10000000;

// The sum is made in 64 bits so it can't wrap: 0xFFFFFFFE plus 4 is 0x100000002 and is rejected,
// where 32 bits would give 2 and pass.
bool fits(uint64_t at, uint64_t count, uint32_t end) {
    return at + count <= end;
}

// Predefined window classes are stored as numbers. Giving them their names lets classify_control
// compare text alone, and an unknown number such as 0x90 becomes "#144".
std::string ordinal_class(uint16_t ordinal) {
    switch (ordinal) {
    case 0x80:
        return "Button";
    case 0x81:
        return "Edit";
    case 0x82:
        return "Static";
    case 0x83:
        return "ListBox";
    case 0x84:
        return "ScrollBar";
    case 0x85:
        return "ComboBox";
    default:
        return fmt::format("#{}", ordinal);
    }
}

// Only A to Z change, whatever the locale, and bytes of multi-byte characters pass through. Window
// class names are matched without regard to case.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The item at `cursor` when it lies whole below `end`; the cursor then moves past it.
std::optional<DialogTemplateItem> read_item(CpuContext& context, uint32_t& cursor, uint32_t end,
                                            bool extended) {
    // Items start on a four-byte boundary, so the cursor is rounded up: 0x1002 becomes 0x1004, and
    // 0x1004 stays.
    uint32_t c = static_cast<uint32_t>((uint64_t(cursor) + 3) & ~uint64_t(3));
    // The fixed part is 24 bytes in the extended layout, which adds a help id and has a 32-bit
    // control id, and 18 bytes in the plain one. The style also comes at a different place in the
    // two.
    uint32_t fixed = extended ? 24 : 18;
    if (!fits(c, fixed, end))
        return std::nullopt;
    DialogTemplateItem item;
    uint32_t at = extended ? c + 12 : c + 8;
    item.style = read_u32(context, extended ? c + 8 : c);
    item.x = read_u16(context, at);
    item.y = read_u16(context, at + 2);
    item.cx = read_u16(context, at + 4);
    item.cy = read_u16(context, at + 6);
    item.id = extended ? read_u32(context, c + 20) : read_u16(context, c + 16);
    // A separate cursor is used from here, so the caller's stays put if the item turns out to be
    // cut short.
    uint32_t next = c + fixed;
    auto class_field = read_sz_or_ord(context, next, end);
    if (!class_field)
        return std::nullopt;
    auto title_field = read_sz_or_ord(context, next, end);
    if (!title_field || !fits(next, 2, end))
        return std::nullopt;
    // The creation data is skipped unread. Its count doesn't include its own two bytes, so a count
    // of 4 moves the cursor by 6.
    uint16_t creation_bytes = read_u16(context, next);
    if (!fits(next, 2 + uint64_t(creation_bytes), end))
        return std::nullopt;
    item.class_name =
        class_field->ordinal ? ordinal_class(*class_field->ordinal) : std::move(class_field->text);
    // A numeric title names a resource, such as "#101" for a picture, and classify_control relies
    // on that leading '#'.
    item.title = title_field->ordinal ? fmt::format("#{}", *title_field->ordinal)
                                      : std::move(title_field->text);
    cursor = next + 2 + creation_bytes;
    return item;
}

} // namespace

// A field is either the word 0xFFFF followed by a 16-bit number, or a zero-terminated wide string;
// a lone zero word is thus an empty string. The cursor moves past the field once it has been read
// in full.
std::optional<SzOrOrd> read_sz_or_ord(CpuContext& context, uint32_t& cursor, uint32_t end) {
    if (!fits(cursor, 2, end))
        return std::nullopt;
    if (read_u16(context, cursor) == 0xFFFF) {
        if (!fits(cursor, 4, end))
            return std::nullopt;
        SzOrOrd field{read_u16(context, cursor + 2), {}};
        cursor += 4;
        return field;
    }
    auto text = read_guest_wide_string_within(context, cursor, end);
    if (!text)
        return std::nullopt;
    cursor = text->next;
    return SzOrOrd{std::nullopt, std::move(text->text)};
}

// The result is empty only when the resource doesn't exist. A resource that is cut short gives a
// dialog with whatever was read up to that point.
std::optional<DialogTemplate> parse_dialog_template(CpuContext& context, uint32_t template_id) {
    auto resource = find_resource(context, rt_dialog, template_id);
    if (!resource)
        return std::nullopt;
    uint32_t a = resource->address;
    uint32_t end = a + resource->size;
    DialogTemplate dialog;
    // The extended layout begins with version 1 and the word 0xFFFF, in the place where the plain
    // layout keeps its style.
    bool extended =
        fits(a, 4, end) && read_u16(context, a) == 1 && read_u16(context, a + 2) == 0xFFFF;
    // `h` points at the item count, which is followed by x, y, width and height as 16-bit words,
    // 10 bytes together. From there on both layouts agree as far as the title.
    uint32_t h = extended ? a + 16 : a + 8;
    if (!fits(h, 10, end))
        return dialog;
    dialog.style = read_u32(context, extended ? a + 12 : a);
    uint32_t count = read_u16(context, h);
    dialog.width = read_u16(context, h + 6);
    dialog.height = read_u16(context, h + 8);
    uint32_t cursor = h + 10;
    // Menu and class aren't kept, but their lengths vary, so they must be read for the cursor to
    // reach the title.
    auto menu = read_sz_or_ord(context, cursor, end);
    auto class_field = menu ? read_sz_or_ord(context, cursor, end) : std::nullopt;
    auto title = class_field ? read_sz_or_ord(context, cursor, end) : std::nullopt;
    if (!title)
        return dialog;
    if (!title->ordinal)
        dialog.title = std::move(title->text);
    // The font fields exist only with this style bit. Skipping them wrongly would put the cursor
    // in the wrong place for every item. The extended layout stores weight, italic and character
    // set after the point size, hence 6 bytes instead of 2, and the typeface name follows.
    if (dialog.style & ds_setfont) {
        uint32_t size_fields = extended ? 6 : 2;
        if (!fits(cursor, size_fields, end))
            return dialog;
        cursor += size_fields;
        if (!read_sz_or_ord(context, cursor, end))
            return dialog;
    }
    // The count is only the resource's claim. Reading stops at the first item that doesn't fit,
    // and the items before it are kept.
    while (dialog.items.size() < count) {
        auto item = read_item(context, cursor, end, extended);
        if (!item)
            break;
        dialog.items.push_back(std::move(*item));
    }
    return dialog;
}

ControlKind classify_control(const DialogTemplateItem& item) {
    std::string name = ascii_lower(item.class_name);
    if (name == "button") {
        // `own` marks the automatic button styles, whose check mark the host changes on a click.
        auto button = [](ButtonType type, bool own = false) {
            return ControlKind{ControlType::Button, ButtonKind{type, own}};
        };
        // The button type sits in the low four bits: style 0x50010003 gives 3, an automatic check
        // box. Three-state boxes (5 and 6) are treated as ordinary check boxes, and types not
        // listed count as push buttons.
        switch (item.style & 0xF) {
        case 2:
        case 5:
            return button(ButtonType::Check);
        case 3:
        case 6:
            return button(ButtonType::Check, true);
        case 4:
            return button(ButtonType::Radio);
        case 7:
            return button(ButtonType::Frame);
        case 9:
            return button(ButtonType::Radio, true);
        default:
            return button(ButtonType::Push);
        }
    }
    if (name == "static") {
        uint32_t type = item.style & 0x1F;
        // Types 3 and 14 are the icon and bitmap styles. A title starting with '#' stands for a
        // resource number put there by read_item.
        bool picture = type == 3 || type == 14 || item.title.starts_with('#');
        return {picture ? ControlType::Picture : ControlType::Words, {}};
    }
    if (name == "edit")
        return {ControlType::Edit, {}};
    if (name == "listbox")
        return {ControlType::List, {}};
    if (name == "msctls_trackbar32")
        return {ControlType::Slider, {}};
    return {ControlType::Other, {}};
}

std::string control_kind_debug(const ControlKind& kind) {
    switch (kind.type) {
    case ControlType::Button:
        break;
    case ControlType::Words:
        return "Words";
    case ControlType::Picture:
        return "Picture";
    case ControlType::Edit:
        return "Edit";
    case ControlType::List:
        return "List";
    case ControlType::Slider:
        return "Slider";
    case ControlType::Other:
        return "Other";
    }
    const char* own = kind.button.own ? "true" : "false";
    switch (kind.button.type) {
    case ButtonType::Push:
        return "Button(Push)";
    case ButtonType::Frame:
        return "Button(Frame)";
    case ButtonType::Check:
        return fmt::format("Button(Check {{ own: {} }})", own);
    case ButtonType::Radio:
        return fmt::format("Button(Radio {{ own: {} }})", own);
    }
    return "Button";
}

// The controls keep the template's order, which check_radio_in_group depends on to find where a
// group begins and ends.
std::vector<DialogControl> build_dialog_controls(HostState& host,
                                                 std::span<const DialogTemplateItem> items) {
    std::vector<DialogControl> controls;
    controls.reserve(items.size());
    for (const DialogTemplateItem& item : items) {
        DialogControl control;
        control.handle = take_handle(host);
        control.text = item.title;
        control.x = item.x;
        control.y = item.y;
        control.width = item.cx;
        control.height = item.cy;
        control.id = item.id;
        control.style = item.style;
        control.kind = classify_control(item);
        control.disabled = item.style & ws_disabled;
        // Visibility is stored the other way round: a control without the visible bit starts out
        // hidden.
        control.hidden = !(item.style & ws_visible);
        controls.push_back(std::move(control));
    }
    return controls;
}

std::string strip_mnemonics(std::string_view text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c != '&'; });
    return out;
}

// A group runs from the nearest control at or before `index` with the group style up to the next
// one that has it. With group marks at 2 and 6, index 4 covers 2 to 5. The ends of the list serve
// as borders where no mark is found, and controls in between that aren't radios keep their state.
void check_radio_in_group(std::vector<DialogControl>& controls, std::size_t index) {
    if (index >= controls.size())
        return;
    std::size_t first = index;
    while (first > 0 && !(controls[first].style & ws_group))
        --first;
    std::size_t last = index + 1;
    while (last < controls.size() && !(controls[last].style & ws_group))
        ++last;
    for (std::size_t i = first; i < last; ++i) {
        DialogControl& control = controls[i];
        if (control.kind.type == ControlType::Button &&
            control.kind.button.type == ButtonType::Radio)
            control.checked = i == index;
    }
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// The pointer leads into the host's list and mustn't be kept across anything that opens or closes
// a dialog.
OpenDialog* find_open_dialog(HostState& host, uint32_t dialog) {
    for (OpenDialog& open : host.open_dialogs) {
        if (open.handle == dialog)
            return &open;
    }
    return nullptr;
}

// Searches the controls of every open dialog, so a guest can still reach a dialog that lies
// beneath a nested one.
DialogControl* find_dialog_control(HostState& host, uint32_t control) {
    for (OpenDialog& open : host.open_dialogs) {
        for (DialogControl& candidate : open.controls) {
            if (candidate.handle == control)
                return &candidate;
        }
    }
    return nullptr;
}

// Only leaves a mark and the result. The procedure that called it goes on running with its
// controls intact, and run_dialog_box removes the dialog on a later pass. Until then, another call
// replaces the code.
bool end_dialog(HostState& host, uint32_t dialog, int32_t code) {
    OpenDialog* open = find_open_dialog(host, dialog);
    if (!open)
        return false;
    open->ended = true;
    open->result = code;
    return true;
}

// If several controls share an id, the first in template order is the one found.
uint32_t dialog_item_handle(HostState& host, uint32_t dialog, uint32_t id) {
    OpenDialog* open = find_open_dialog(host, dialog);
    if (!open)
        return 0;
    for (const DialogControl& control : open->controls) {
        if (control.id == id)
            return control.handle;
    }
    return 0;
}

// Works on the id range and not on the group style, and it doesn't look at the kind of control.
// From 100 to 103 with 102 checked, the other ids in the range are cleared; a `checked` outside
// the range clears them all.
bool check_radio_range(HostState& host, uint32_t dialog, uint32_t first, uint32_t last,
                       uint32_t checked) {
    OpenDialog* open = find_open_dialog(host, dialog);
    if (!open)
        return false;
    for (DialogControl& control : open->controls) {
        if (control.id >= first && control.id <= last)
            control.checked = control.id == checked;
    }
    return true;
}

bool set_control_text(HostState& host, uint32_t control, std::string_view text) {
    DialogControl* found = find_dialog_control(host, control);
    if (!found)
        return false;
    found->text = text;
    return true;
}

// Returns a copy, so the text stays usable after the control changes or its dialog closes. An
// empty optional means there is no such control, which differs from a control with empty text.
std::optional<std::string> control_text(HostState& host, uint32_t control) {
    DialogControl* found = find_dialog_control(host, control);
    if (!found)
        return std::nullopt;
    return found->text;
}

bool enable_control(HostState& host, uint32_t control, bool enable) {
    DialogControl* found = find_dialog_control(host, control);
    if (!found)
        return false;
    found->disabled = !enable;
    return true;
}

bool show_control(HostState& host, uint32_t control, bool show) {
    DialogControl* found = find_dialog_control(host, control);
    if (!found)
        return false;
    found->hidden = !show;
    return true;
}

// Handles of controls count as well as those of the dialogs themselves.
bool is_dialog_window(HostState& host, uint32_t handle) {
    return find_open_dialog(host, handle) || find_dialog_control(host, handle);
}

// The action goes to the dialog opened last, which is the innermost modal one. It waits in that
// dialog's queue until run_dialog_box takes it during a scripted pass.
bool queue_dialog_action(HostState& host, const DialogAction& action) {
    if (host.open_dialogs.empty())
        return false;
    host.open_dialogs.back().actions.push_back(action);
    return true;
}

} // namespace recomp
