#pragma once

// The modal loop of a guest dialog box and the actions that the player's and the script's input
// turn into on its controls. Every action finds its dialog again by handle, and does nothing
// once the dialog is gone: the dialog procedure may open another dialog or end this one.

#include "cpu/context.h"
#include "host/dialog_box/dialog_view.h"

#include <cstdint>
#include <span>

namespace recomp {

inline constexpr uint32_t wm_initdialog = 272;
inline constexpr uint32_t wm_hscroll = 276;
inline constexpr uint32_t wm_vscroll = 277;
inline constexpr int32_t idcancel = 2;

// Runs the dialog of that template until it ends: the code given to EndDialog, 2 when the system
// answers Cancel, -1 when the template is missing.
int32_t run_dialog_box(CpuContext& context, uint32_t template_id, uint32_t procedure,
                       uint32_t init_parameter);

// One event of the in-window dialog, on the row it names.
void apply_dialog_event(CpuContext& context, uint32_t dialog, std::span<const RowAction> actions,
                        const DialogUiEvent& event);

// The script's actions, in order: each names its control by id.
void apply_dialog_actions(CpuContext& context, uint32_t dialog,
                          std::span<const DialogAction> actions);

void click_control(CpuContext& context, uint32_t dialog, std::size_t index);
// What a step past the first or last radio of a choice does.
enum class ChoiceEnds : uint8_t { Stop, Wrap };

// Checks the next radio of the choice that is not disabled, `delta` places on.
void step_choice(CpuContext& context, uint32_t dialog, std::span<const std::size_t> radios,
                 int32_t delta, ChoiceEnds ends);
// Moves a slider to the value clamped to its range, telling the procedure when it moved.
void set_slider_position(CpuContext& context, uint32_t dialog, std::size_t index, int64_t value);
void select_list_line(CpuContext& context, uint32_t dialog, std::size_t index, uint64_t line);
// Tells the procedure IDCANCEL, then presses the dialog's one obvious button if it is still open.
void press_for_cancel(CpuContext& context, uint32_t dialog);
void send_scroll_end(CpuContext& context, uint32_t dialog, uint32_t message, uint32_t control);

} // namespace recomp
