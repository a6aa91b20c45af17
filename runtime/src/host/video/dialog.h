#pragma once

// The guest's dialog boxes drawn and answered inside the game window.

#include "host/dialog_box/dialog_view.h"

#include <string_view>
#include <vector>

namespace recomp {

struct CpuContext;

// One pass: the window's pending events turned into dialog events, the dialog drawn and shown.
// No events when there is no window.
std::vector<DialogUiEvent> run_dialog_ui(CpuContext& context, const DialogView& view,
                                         DialogUiState& state);

// Scripted runs: the dialog's picture as "<name>.png" in the script's output folder (OpenGL
// only; the renderer back end has no picture to read back).
void save_dialog_picture(CpuContext& context, const DialogView& view, std::string_view name);

// After the dialog: the cursor hidden, the game's picture shown again, deferred input handed on.
void end_dialog_ui(CpuContext& context, DialogUiState& state);

} // namespace recomp
