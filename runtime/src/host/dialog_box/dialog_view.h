#pragma once

// The dialog as the in-window interface shows it: a vertical list of rows built from the open
// dialog's controls, with what each row acts on.

#include "host/dialog_box/dialog_box_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace recomp {

enum class DialogRowKind : uint8_t { TextRow, ButtonRow, CheckRow, ChoiceRow, SliderRow, ItemRow };

struct DialogRow {
    DialogRowKind kind = DialogRowKind::TextRow;
    std::string label;
    bool enabled = false;
    bool checked = false;                    // CheckRow
    std::vector<std::string> options;        // ChoiceRow
    std::optional<uint64_t> selected_option; // ChoiceRow
    int32_t minimum = 0;                     // SliderRow
    int32_t maximum = 0;
    int32_t position = 0;
    bool selected = false; // ItemRow
};

struct DialogView {
    std::string title;
    std::vector<DialogRow> rows;
};

// What the in-window dialog remembers across the passes of one dialog; the run loop keeps it.
struct DialogUiState {
    bool pressed = false; // a left press began on an enabled row
    uint64_t pressed_row = 0;
    std::vector<int32_t> held_keys; // SDL key codes pressed while the dialog was up
    // Raw 128-byte SDL events for the game's input once the dialog ends.
    std::vector<std::array<uint8_t, 128>> deferred;
    bool has_focus = false;
    uint64_t focus = 0;
    uint32_t held_mouse_buttons = 0; // bit n: SDL mouse button n
    uint32_t held_pad_buttons = 0;   // bit n: SDL gamepad button n
    // The last motion of each gamepad axis 0..5 while the dialog was up, handed to the game's
    // input after the deferred events so that no stick or trigger stays where it was.
    std::array<std::optional<std::array<uint8_t, 128>>, 6> axis_motion;
};

enum class DialogUiEventKind : uint32_t {
    Activate = 0,
    Step = 1,
    Choose = 2,
    SetValue = 3,
    Cancel = 4
};

struct DialogUiEvent {
    DialogUiEventKind kind = DialogUiEventKind::Activate;
    int32_t value = 0; // Step: +1 or -1; SetValue: the slider position
    uint64_t row = 0;
    uint64_t option = 0; // Choose
};

// What one row of the view acts on: nothing, a control, the radios of a choice (left to right),
// or one line of a list.
struct RowAction {
    enum class Kind : uint8_t { NoAction, ControlAction, ChoiceAction, ItemAction };
    Kind kind = Kind::NoAction;
    std::size_t control = 0; // ControlAction and ItemAction: the control's index
    std::vector<std::size_t> radios;
    std::size_t line = 0; // ItemAction
};

// The view of the dialog's visible controls and, row by row, what each acts on.
std::pair<DialogView, std::vector<RowAction>> build_dialog_view(const OpenDialog& dialog);

// The view as text lines on standard output, for scripted runs.
void print_dialog_view(const DialogView& view);

// Whether the rows show the same: labels, kinds, enabled flags and each kind's data.
bool dialog_widgets_equal(std::span<const DialogRow> first, std::span<const DialogRow> second);

} // namespace recomp
