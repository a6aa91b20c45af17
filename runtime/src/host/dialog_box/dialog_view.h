#pragma once

// The dialog as the in-window interface shows it: a vertical list of rows built from the open
// dialog's controls, with what each row acts on.

#include "host/dialog_box/dialog_box_state.h"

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
