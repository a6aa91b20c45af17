/*
 * Guest-facing dialog calls, which unpack the guest's 32-bit arguments and hand the work to the
 * shared dialog model. The per-item calls first turn a dialog handle and control id into a control
 * handle, then act on that handle. Creating a dialog runs its modal loop, so that call returns to
 * the guest after the dialog has closed. Success comes back as 1 and failure as 0 where the model
 * answers with a bool.
 */
#include "host/dialog_box/dialog_functions.h"

#include "host/dialog_box/dialog_loop.h"
#include "host/dialog_box/dialog_messages.h"
#include "host/dialog_box/dialog_template.h"
#include "host/mod/guest_string.h"
#include "host/mod/host_state.h"

namespace recomp::user32 {

namespace {

// Control ids are compared with the low 16 bits of the argument.
uint32_t control_id(uint32_t argument) {
    return argument & 0xFFFF;
}

} // namespace

uint32_t dialog_box_param_a(CpuContext& context, uint32_t, uint32_t template_name, uint32_t,
                            uint32_t procedure, uint32_t init_parameter) {
    return static_cast<uint32_t>(run_dialog_box(context, template_name, procedure, init_parameter));
}

uint32_t end_dialog_a(CpuContext& context, uint32_t dialog, uint32_t code) {
    return end_dialog(*context.host, dialog, static_cast<int32_t>(code)) ? 1 : 0;
}

uint32_t get_dlg_item(CpuContext& context, uint32_t dialog, uint32_t id) {
    return dialog_item_handle(*context.host, dialog, control_id(id));
}

uint32_t send_dlg_item_message_a(CpuContext& context, uint32_t dialog, uint32_t id,
                                 uint32_t message, uint32_t wparam, uint32_t lparam) {
    uint32_t control = dialog_item_handle(*context.host, dialog, control_id(id));
    return dialog_control_message(context, control, message, wparam, lparam);
}

uint32_t check_radio_button(CpuContext& context, uint32_t dialog, uint32_t first, uint32_t last,
                            uint32_t checked) {
    return check_radio_range(*context.host, dialog, control_id(first), control_id(last),
                             control_id(checked))
               ? 1
               : 0;
}

uint32_t set_dlg_item_text_a(CpuContext& context, uint32_t dialog, uint32_t id, uint32_t text) {
    HostState& host = *context.host;
    uint32_t control = dialog_item_handle(host, dialog, control_id(id));
    return set_control_text(host, control, read_guest_string(context, text)) ? 1 : 0;
}

// Only ASCII reaches the guest: characters from U+0080 up are dropped before the text is cut.
uint32_t get_dlg_item_text_a(CpuContext& context, uint32_t dialog, uint32_t id, uint32_t out,
                             uint32_t capacity) {
    HostState& host = *context.host;
    auto text = control_text(host, dialog_item_handle(host, dialog, control_id(id)));
    // A zero capacity has to leave here, because `capacity - 1` below would wrap to the largest
    // unsigned value and lift the limit. The guest's buffer stays untouched on this path.
    if (!text || capacity == 0)
        return 0;
    std::string ascii;
    for (char c : *text) {
        // One place of the capacity is kept free for the terminator: "Hello" with a capacity of 5
        // is cut to "Hell", and 4 is returned.
        if (static_cast<unsigned char>(c) < 0x80 && ascii.size() < capacity - 1)
            ascii.push_back(c);
    }
    write_guest_string(context, out, ascii);
    return static_cast<uint32_t>(ascii.size());
}

} // namespace recomp::user32
