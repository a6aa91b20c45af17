#pragma once

#include "cpu/context.h"

#include <cstdint>

namespace recomp {

// Answers a message sent to a control of an open dialog on the control model; 0 for a handle
// that is no such control. A message the control doesn't know is reported and answers 0.
uint32_t dialog_control_message(CpuContext& context, uint32_t control, uint32_t message,
                                uint32_t wparam, uint32_t lparam);

// Prints the template of that id as the resources hold it, one line per item.
void dump_dialog(CpuContext& context, uint32_t template_id);

} // namespace recomp
