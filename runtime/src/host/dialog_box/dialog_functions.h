#pragma once

// The dialog functions of "user32.dll" that work on the open dialogs' control model.

#include "cpu/context.h"

#include <cstdint>

namespace recomp::user32 {

uint32_t dialog_box_param_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t end_dialog_a(CpuContext&, uint32_t, uint32_t);
uint32_t get_dlg_item(CpuContext&, uint32_t, uint32_t);
uint32_t send_dlg_item_message_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t check_radio_button(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t set_dlg_item_text_a(CpuContext&, uint32_t, uint32_t, uint32_t);
uint32_t get_dlg_item_text_a(CpuContext&, uint32_t, uint32_t, uint32_t, uint32_t);

} // namespace recomp::user32
