#pragma once

// Dialog views that the interface tests draw and drive.

#include "host/dialog_box/dialog_view.h"

#include <string>

namespace interface_views {

using namespace recomp;

inline DialogRow dialog_row(DialogRowKind kind, std::string label, bool enabled = true) {
    DialogRow made;
    made.kind = kind;
    made.label = std::move(label);
    made.enabled = enabled;
    return made;
}

// Rows: 0 text, 1 button, 2 checked check, 3 choice with its first option, 4 slider at half of
// 0..100, 5 list line, 6 selected list line, 7 disabled button; then disabled text rows.
inline DialogView every_kind(std::size_t padding_rows = 0) {
    DialogView view{"Options", {}};
    view.rows.push_back(dialog_row(DialogRowKind::TextRow, "Settings", false));
    view.rows.push_back(dialog_row(DialogRowKind::ButtonRow, "OK"));
    DialogRow check = dialog_row(DialogRowKind::CheckRow, "Sound");
    check.checked = true;
    view.rows.push_back(check);
    DialogRow choice = dialog_row(DialogRowKind::ChoiceRow, "Detail");
    choice.options = {"Low", "High"};
    choice.selected_option = 0;
    view.rows.push_back(choice);
    DialogRow slider = dialog_row(DialogRowKind::SliderRow, "Volume");
    slider.maximum = 100;
    slider.position = 50;
    view.rows.push_back(slider);
    view.rows.push_back(dialog_row(DialogRowKind::ItemRow, "First line"));
    DialogRow picked = dialog_row(DialogRowKind::ItemRow, "Second line");
    picked.selected = true;
    view.rows.push_back(picked);
    view.rows.push_back(dialog_row(DialogRowKind::ButtonRow, "Later", false));
    for (std::size_t i = 0; i < padding_rows; ++i)
        view.rows.push_back(dialog_row(DialogRowKind::TextRow, "More", false));
    return view;
}

} // namespace interface_views
