/*
 * Answers window messages sent to dialog controls out of the host's own control model, with no
 * real window behind them. The entry point finds the control, deals with text and font for every
 * kind, and passes the rest to a handler for buttons, lists or sliders. A handler returns an empty
 * optional for a message it doesn't know, which is then reported. Changes made here don't call the
 * dialog procedure, so a guest that sets a value from inside its own handler isn't called back.
 */
#include "host/dialog_box/dialog_messages.h"

#include "host/dialog_box/dialog_template.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"
#include "host/mod/output.h"

#include <algorithm>
#include <fmt/format.h>

namespace recomp {

namespace {

// This is -1 as the guest sees it, and it marks a bad index or an absent selection.
constexpr uint32_t lb_err = 0xFFFFFFFF;

enum : uint32_t {
    wm_settext = 12,
    wm_setfont = 48,
    bm_getcheck = 240,
    bm_setcheck = 241,
    bm_getstate = 242,
    bm_setstate = 243,
    bm_setstyle = 244,
    lb_addstring = 384,
    lb_insertstring = 385,
    lb_deletestring = 386,
    lb_resetcontent = 388,
    lb_setcursel = 390,
    lb_getcursel = 392,
    lb_gettext = 393,
    lb_gettextlen = 394,
    lb_getcount = 395,
    lb_settabstops = 402,
    lb_getitemdata = 409,
    lb_setitemdata = 410,
    // Numbers from 1024 (WM_USER) up are private to each control class, so these are looked at
    // only when the control is a slider.
    tbm_getpos = 1024,
    tbm_getrangemin = 1025,
    tbm_getrangemax = 1026,
    tbm_setpos = 1029,
    tbm_setrange = 1030,
    tbm_setrangemin = 1031,
    tbm_setrangemax = 1032,
};

// The upper bound is raised to the lower one when the range is reversed, as std::clamp requires:
// with a minimum of 5 and a maximum of 0, every position becomes 5.
int32_t clamp_slider(const DialogControl& control, int64_t position) {
    int64_t low = control.slider_min;
    int64_t high = std::max(control.slider_min, control.slider_max);
    return static_cast<int32_t>(std::clamp(position, low, high));
}

uint32_t length_of(const std::string& text) {
    return static_cast<uint32_t>(text.size());
}

std::optional<uint32_t> button_message(DialogControl& control, uint32_t message, uint32_t wparam) {
    switch (message) {
    case bm_getcheck:
    case bm_getstate:
        return control.checked ? 1 : 0;
    case bm_setcheck:
        // The low two bits hold the state, and only 1 counts as checked: the indeterminate state 2
        // is stored as unchecked. Other radios of the group keep their marks.
        control.checked = (wparam & 3) == 1;
        return 0;
    // Accepted without effect, and answered so that they aren't reported as unknown.
    case bm_setstate:
    case bm_setstyle:
        return 0;
    default:
        return std::nullopt;
    }
}

// `wparam` is a line index in most of these messages, while `lparam` is a guest address or the
// item's data. `string` is filled only for the two messages that add a line.
std::optional<uint32_t> list_message(CpuContext& context, DialogControl& control, uint32_t message,
                                     uint32_t wparam, uint32_t lparam, const std::string& string) {
    auto& items = control.items;
    bool in_range = wparam < items.size();
    switch (message) {
    case lb_addstring:
        items.push_back({string, 0});
        return static_cast<uint32_t>(items.size() - 1);
    case lb_insertstring: {
        // Both -1 and an index past the end append: with 3 lines, an index of 7 inserts at 3, and
        // 3 is returned.
        std::size_t at = wparam == 0xFFFFFFFF || wparam > items.size() ? items.size() : wparam;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), {string, 0});
        return static_cast<uint32_t>(at);
    }
    case lb_deletestring:
        if (!in_range)
            return lb_err;
        items.erase(items.begin() + wparam);
        // Deleting a line clears the selection even if another line was selected, so a stored
        // index can't point past the shortened list.
        control.selection.reset();
        return static_cast<uint32_t>(items.size());
    case lb_resetcontent:
        items.clear();
        control.selection.reset();
        return 0;
    case lb_setcursel:
        // Index -1 is the usual way to clear the selection. It arrives here as out of range, so it
        // too is answered with the error value.
        if (!in_range) {
            control.selection.reset();
            return lb_err;
        }
        control.selection = wparam;
        return wparam;
    case lb_getcursel:
        return control.selection ? static_cast<uint32_t>(*control.selection) : lb_err;
    case lb_gettext:
        if (!in_range)
            return lb_err;
        // The message carries no buffer size, so the guest must have made room beforehand, usually
        // by asking for the length. That length leaves out the terminator.
        write_guest_string(context, lparam, items[wparam].text);
        return length_of(items[wparam].text);
    case lb_gettextlen:
        return in_range ? length_of(items[wparam].text) : lb_err;
    case lb_getcount:
        return static_cast<uint32_t>(items.size());
    case lb_settabstops:
        return 1;
    case lb_getitemdata:
        return in_range ? items[wparam].data : lb_err;
    case lb_setitemdata:
        if (!in_range)
            return lb_err;
        items[wparam].data = lparam;
        return 0;
    default:
        return std::nullopt;
    }
}

// `wparam`, which carries the redraw flag in several of these messages, isn't passed in, as the
// model has nothing to redraw.
std::optional<uint32_t> slider_message(DialogControl& control, uint32_t message, uint32_t lparam) {
    switch (message) {
    case tbm_getpos:
        return static_cast<uint32_t>(control.slider_pos);
    case tbm_getrangemin:
        return static_cast<uint32_t>(control.slider_min);
    case tbm_getrangemax:
        return static_cast<uint32_t>(control.slider_max);
    case tbm_setpos:
        control.slider_pos = clamp_slider(control, static_cast<int32_t>(lparam));
        return 0;
    case tbm_setrange:
        // Both ends are packed in one value as signed 16-bit halves, minimum in the low one:
        // 0x00640000 means 0 to 100, and a low half of 0xFFF6 means -10.
        control.slider_min = static_cast<int16_t>(lparam & 0xFFFF);
        control.slider_max = static_cast<int16_t>(lparam >> 16);
        // The old position may lie outside the new range, so it is pulled back in.
        control.slider_pos = clamp_slider(control, control.slider_pos);
        return 0;
    case tbm_setrangemin:
        control.slider_min = static_cast<int32_t>(lparam);
        return 0;
    case tbm_setrangemax:
        control.slider_max = static_cast<int32_t>(lparam);
        return 0;
    default:
        // The remaining numbers in this span are accepted quietly, with no effect on the model and
        // no report.
        if (message == 1027 || message == 1028 || (message >= 1033 && message <= 1056))
            return 0;
        return std::nullopt;
    }
}

} // namespace

uint32_t dialog_control_message(CpuContext& context, uint32_t handle, uint32_t message,
                                uint32_t wparam, uint32_t lparam) {
    DialogControl* control = find_dialog_control(*context.host, handle);
    if (!control)
        return 0;
    std::string string;
    // The guest string is read only for messages whose `lparam` is a string address; in others it
    // can be a plain number, which mustn't be followed as a pointer.
    if (message == wm_settext || message == lb_addstring || message == lb_insertstring)
        string = read_guest_string(context, lparam);
    if (message == wm_settext) {
        control->text = std::move(string);
        return 1;
    }
    if (message == wm_setfont)
        return 0;
    // An optional keeps a real answer of 0 apart from a message nobody handled.
    std::optional<uint32_t> answer;
    switch (control->kind.type) {
    case ControlType::Button:
        answer = button_message(*control, message, wparam);
        break;
    case ControlType::List:
        answer = list_message(context, *control, message, wparam, lparam, string);
        break;
    case ControlType::Slider:
        answer = slider_message(*control, message, lparam);
        break;
    // Static texts, pictures, edits and other controls have no handler, so anything but text and
    // font messages to them ends up in the report below.
    default:
        break;
    }
    if (answer)
        return *answer;
    print_line(fmt::format("a {} control was sent message {:#x} ({:#x}, {:#x}), which isn't known",
                           control_kind_debug(control->kind), message, wparam, lparam));
    return 0;
}

// Reads the resource directly, so no dialog has to be open. Quoting the titles escapes line
// breaks, which keeps each item on its own line.
void dump_dialog(CpuContext& context, uint32_t template_id) {
    auto dialog = parse_dialog_template(context, template_id);
    if (!dialog) {
        print_line(fmt::format("no dialog {:#x}", template_id));
        return;
    }
    print_line(fmt::format("dialog {:#x} {} {}x{} style {:#x}", template_id,
                           debug_quoted(dialog->title), dialog->width, dialog->height,
                           dialog->style));
    for (const DialogTemplateItem& item : dialog->items)
        print_line(fmt::format("  {:#x} {} {} at {},{} {}x{} style {:#x}", item.id, item.class_name,
                               debug_quoted(item.title), item.x, item.y, item.cx, item.cy,
                               item.style));
}

} // namespace recomp
