/*
 * Turns an open dialog's controls into a flat list of rows, and prints or compares such rows.
 * build_dialog_view sorts the visible controls into blocks by height on the dialog, orders the
 * blocks from top to bottom and expands each one through add_text_rows, add_row_block or its own
 * list loop. Whatever appends a row to the view also appends one RowAction, so an index into the
 * rows is an index into the actions too. Printing and comparing need only the rows.
 */
#include "host/dialog_box/dialog_view.h"

#include "host/dialog_box/dialog_template.h"
#include "host/mod/output.h"

#include <algorithm>
#include <fmt/format.h>

namespace recomp {

namespace {

// Measured between neighbouring centres, not from the first control of the row. Centres 10, 18 and
// 26 therefore share one row, while 10 and 19 make two.
constexpr int32_t row_distance = 8;

// A stretch of the dialog that is laid out as a unit. Its control list is never empty, since
// build_dialog_view reads the front of it.
struct Block {
    enum class Kind : uint8_t { Text, List, Row };
    // Sort position from top to bottom: a control's top for a list or text, one less for a frame's
    // caption, the topmost centre for a row.
    int32_t key = 0;
    Kind kind = Kind::Row;
    std::vector<std::size_t> controls; // one for a text or list block
};

bool is_button(const DialogControl& control, ButtonType type) {
    return control.kind.type == ControlType::Button && control.kind.button.type == type;
}

// Each tab becomes blanks up to the next multiple of 8 characters written, at least one.
std::string expand_tabs(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '\t') {
            out.push_back(c);
            continue;
        }
        // The test comes after the first blank, so a tab already at a stop still moves on: "ab"
        // grows to 8 characters, and a text of 8 grows to 16.
        do
            out.push_back(' ');
        while (out.size() % 8 != 0);
    }
    return out;
}

// A text of blanks alone gives an empty string.
std::string trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Adds one row per line. "a\n\nb" gives three rows with an empty one in the middle, but a feed at
// the very end adds no row, and an empty text gives none.
void add_text_rows(std::string_view text, DialogView& view, std::vector<RowAction>& actions) {
    std::size_t at = 0;
    while (at < text.size()) {
        auto feed = text.find('\n', at);
        std::string_view line = text.substr(at, feed == std::string_view::npos ? feed : feed - at);
        // Only a carriage return that belongs to a line break is dropped; one at the end of the
        // last line stays.
        if (line.ends_with('\r') && feed != std::string_view::npos)
            line.remove_suffix(1);
        view.rows.push_back({.kind = DialogRowKind::TextRow, .label = strip_mnemonics(line)});
        actions.push_back({});
        if (feed == std::string_view::npos)
            break;
        at = feed + 1;
    }
}

// Works in two passes over the controls from left to right: the first gathers the plain words and
// the radio buttons, the second makes rows that may take those words as their label. Plain words
// get no row of their own in the second pass.
void add_row_block(const OpenDialog& dialog, std::vector<std::size_t> indexes, DialogView& view,
                   std::vector<RowAction>& actions) {
    const auto& controls = dialog.controls;
    // Stable, so controls with the same x stay in the order of their centres. The indexes are a
    // copy, which leaves the block unchanged.
    std::stable_sort(indexes.begin(), indexes.end(),
                     [&](std::size_t a, std::size_t b) { return controls[a].x < controls[b].x; });
    std::vector<std::string> word_parts;
    std::vector<std::size_t> radios;
    for (std::size_t i : indexes) {
        if (controls[i].kind.type == ControlType::Words)
            word_parts.push_back(strip_mnemonics(controls[i].text));
        if (is_button(controls[i], ButtonType::Radio))
            radios.push_back(i);
    }
    std::string words;
    for (std::size_t i = 0; i < word_parts.size(); ++i)
        words += (i ? " " : "") + word_parts[i];
    // Tabs are expanded after joining, so their stops count from the start of the whole label.
    words = expand_tabs(words);
    bool words_used = false;
    std::vector<DialogRow> rows;
    std::vector<RowAction> row_actions;
    // A check without a text of its own borrows the words beside it. Two such checks both get the
    // same words.
    auto own = [&](const DialogControl& control) {
        std::string label = strip_mnemonics(control.text);
        if (label.empty()) {
            words_used = true;
            return words;
        }
        return label;
    };
    for (std::size_t i : indexes) {
        const DialogControl& control = controls[i];
        RowAction act{.kind = RowAction::Kind::ControlAction, .control = i};
        bool radio = is_button(control, ButtonType::Radio);
        // A radio button alone in its row has nothing to choose between, so it is shown like a
        // check.
        if (is_button(control, ButtonType::Check) || (radio && radios.size() < 2)) {
            rows.push_back({.kind = DialogRowKind::CheckRow,
                            .label = own(control),
                            .enabled = !control.disabled,
                            .checked = control.checked});
            row_actions.push_back(act);
        } else if (radio) {
            // The leftmost radio makes the single row for all of them; the others would repeat it.
            if (i != radios.front())
                continue;
            DialogRow row{.kind = DialogRowKind::ChoiceRow, .label = words};
            words_used = true;
            for (std::size_t r = 0; r < radios.size(); ++r) {
                const DialogControl& option = controls[radios[r]];
                row.options.push_back(strip_mnemonics(option.text));
                // The first checked radio wins if several are checked. With none checked, the
                // option stays unset.
                if (option.checked && !row.selected_option)
                    row.selected_option = r;
                // The choice is greyed only when all its radios are disabled.
                row.enabled = row.enabled || !option.disabled;
            }
            rows.push_back(std::move(row));
            // Options and radios are filled in the same order, so option n of the row is
            // radios[n].
            row_actions.push_back({.kind = RowAction::Kind::ChoiceAction, .radios = radios});
        } else if (control.kind.type == ControlType::Button ||
                   control.kind.type == ControlType::Other) {
            rows.push_back({.kind = DialogRowKind::ButtonRow,
                            .label = strip_mnemonics(control.text),
                            .enabled = !control.disabled});
            row_actions.push_back(act);
        } else if (control.kind.type == ControlType::Edit) {
            // The words and the edit's content become one line, as "Name:" and "Bob" give "Name:
            // Bob". Trimming removes the joining blank when either side is empty. The row has no
            // action, so it only displays the content.
            rows.push_back(
                {.kind = DialogRowKind::TextRow, .label = trimmed(words + " " + control.text)});
            row_actions.push_back({});
            words_used = true;
        } else if (control.kind.type == ControlType::Slider) {
            rows.push_back({.kind = DialogRowKind::SliderRow,
                            .label = words,
                            .enabled = !control.disabled,
                            .minimum = control.slider_min,
                            .maximum = control.slider_max,
                            .position = control.slider_pos});
            row_actions.push_back(act);
            words_used = true;
        }
    }
    // Words that no row took, for instance beside buttons, go in front of the rows. This is why
    // the rows are collected separately first.
    if (!words_used && !words.empty()) {
        view.rows.push_back({.kind = DialogRowKind::TextRow, .label = words});
        actions.push_back({});
    }
    std::move(rows.begin(), rows.end(), std::back_inserter(view.rows));
    std::move(row_actions.begin(), row_actions.end(), std::back_inserter(actions));
}

} // namespace

std::pair<DialogView, std::vector<RowAction>> build_dialog_view(const OpenDialog& dialog) {
    const auto& controls = dialog.controls;
    std::vector<Block> blocks;
    struct Candidate {
        int32_t centre;
        std::size_t index;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DialogControl& control = controls[i];
        if (control.hidden || control.kind.type == ControlType::Picture)
            continue;
        if (is_button(control, ButtonType::Frame)) {
            // The caption sorts just ahead of a block that starts at the frame's own top: a frame
            // at 20 has key 19.
            if (!control.text.empty())
                blocks.push_back({control.y - 1, Block::Kind::Text, {i}});
        } else if (control.kind.type == ControlType::Words &&
                   control.text.find('\n') != std::string::npos) {
            // Words with several lines stay out of the rows, where they would be joined into one
            // label.
            blocks.push_back({control.y, Block::Kind::Text, {i}});
        } else if (control.kind.type == ControlType::List) {
            blocks.push_back({control.y, Block::Kind::List, {i}});
        } else {
            // Centres line up controls of different heights: a label at 12 with height 8 and an
            // edit at 9 with height 14 both give 16.
            candidates.push_back({control.y + control.height / 2, i});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.centre < b.centre; });
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // The subtraction is done in 64 bits so that extreme positions can't overflow. Nothing but
        // rows is added in this loop, so the last block is the row being filled.
        if (c == 0 || int64_t(candidates[c].centre) - candidates[c - 1].centre > row_distance)
            blocks.push_back({candidates[c].centre, Block::Kind::Row, {}});
        blocks.back().controls.push_back(candidates[c].index);
    }
    // On equal keys, text and list blocks come before rows because they were added first.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.key < b.key; });
    DialogView view{.title = dialog.title, .rows = {}};
    std::vector<RowAction> actions;
    for (const Block& block : blocks) {
        const DialogControl& first = controls[block.controls.front()];
        switch (block.kind) {
        case Block::Kind::Text:
            add_text_rows(first.text, view, actions);
            break;
        case Block::Kind::List:
            for (std::size_t line = 0; line < first.items.size(); ++line) {
                // List lines keep their '&', unlike the labels of controls. A disabled list
                // disables each of its lines.
                view.rows.push_back({.kind = DialogRowKind::ItemRow,
                                     .label = expand_tabs(first.items[line].text),
                                     .enabled = !first.disabled,
                                     .selected = first.selection == line});
                actions.push_back({.kind = RowAction::Kind::ItemAction,
                                   .control = block.controls.front(),
                                   .line = line});
            }
            break;
        case Block::Kind::Row:
            add_row_block(dialog, block.controls, view, actions);
            break;
        }
    }
    return {std::move(view), std::move(actions)};
}

// Prints lines such as "Sound [x]", "Size: Small [Large]" or "Volume: 5 of 0 to 10", each indented
// by two blanks below the title.
void print_dialog_view(const DialogView& view) {
    print_line(fmt::format("dialog {}:", debug_quoted(view.title)));
    for (const DialogRow& row : view.rows) {
        std::string state;
        switch (row.kind) {
        case DialogRowKind::TextRow:
            break;
        case DialogRowKind::ButtonRow:
            state = " (button)";
            break;
        case DialogRowKind::CheckRow:
            state = row.checked ? " [x]" : " [ ]";
            break;
        case DialogRowKind::ChoiceRow:
            state = ":";
            for (std::size_t i = 0; i < row.options.size(); ++i)
                state +=
                    row.selected_option == i ? " [" + row.options[i] + "]" : " " + row.options[i];
            break;
        case DialogRowKind::SliderRow:
            state = fmt::format(": {} of {} to {}", row.position, row.minimum, row.maximum);
            break;
        case DialogRowKind::ItemRow:
            state = row.selected ? " (selected)" : "";
            break;
        }
        // Text rows are built with the enabled flag unset, so without this exception they would
        // all print as greyed.
        bool greyed = !row.enabled && row.kind != DialogRowKind::TextRow;
        print_line(fmt::format("  {}{}{}", row.label, state, greyed ? " greyed" : ""));
    }
}

// Lists of different lengths are unequal, because std::equal gets both ends.
bool dialog_widgets_equal(std::span<const DialogRow> first, std::span<const DialogRow> second) {
    auto same = [](const DialogRow& a, const DialogRow& b) {
        // Equal kinds are settled first, so the switch can compare the data of one kind on both
        // sides.
        if (a.label != b.label || a.kind != b.kind || a.enabled != b.enabled)
            return false;
        switch (a.kind) {
        case DialogRowKind::CheckRow:
            return a.checked == b.checked;
        case DialogRowKind::ItemRow:
            return a.selected == b.selected;
        case DialogRowKind::ChoiceRow:
            return a.options == b.options && a.selected_option == b.selected_option;
        case DialogRowKind::SliderRow:
            return a.minimum == b.minimum && a.maximum == b.maximum && a.position == b.position;
        default:
            return true;
        }
    };
    return std::equal(first.begin(), first.end(), second.begin(), second.end(), same);
}

} // namespace recomp
