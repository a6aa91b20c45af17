// Views of small control lists, checked by their exact printed lines and row actions.
#include "runtime/host/user32/window_fixture.h"

#include "host/dialog_box/dialog_view.h"

namespace recomp {
namespace {

constexpr ControlKind words{ControlType::Words, {}};
constexpr ControlKind edit{ControlType::Edit, {}};
constexpr ControlKind list{ControlType::List, {}};
constexpr ControlKind slider{ControlType::Slider, {}};
constexpr ControlKind picture{ControlType::Picture, {}};
constexpr ControlKind push{ControlType::Button, {ButtonType::Push, false}};
constexpr ControlKind check{ControlType::Button, {ButtonType::Check, true}};
constexpr ControlKind radio{ControlType::Button, {ButtonType::Radio, true}};
constexpr ControlKind frame{ControlType::Button, {ButtonType::Frame, false}};

DialogControl at(ControlKind kind, std::string text, int32_t x, int32_t y, int32_t height = 10) {
    DialogControl c;
    c.kind = kind;
    c.text = std::move(text);
    c.x = x;
    c.y = y;
    c.height = height;
    return c;
}

template <typename Change>
DialogControl with(DialogControl c, Change change) {
    change(c);
    return c;
}

std::string actions_text(const std::vector<RowAction>& actions) {
    std::string out;
    for (const RowAction& a : actions) {
        switch (a.kind) {
        case RowAction::Kind::NoAction:
            out += "- ";
            break;
        case RowAction::Kind::ControlAction:
            out += fmt::format("c{} ", a.control);
            break;
        case RowAction::Kind::ChoiceAction:
            out += "r";
            for (auto r : a.radios)
                out += fmt::format("{}", r);
            out += " ";
            break;
        case RowAction::Kind::ItemAction:
            out += fmt::format("i{}.{} ", a.control, a.line);
            break;
        }
    }
    return out;
}

TEST(DialogView, RowsAndTheirPrintedLines) {
    const struct {
        const char* what;
        std::vector<DialogControl> controls;
        std::string printed;
        std::string actions;
    } cases[] = {
        {"a label and an edit on one row",
         {at(words, "Name:", 0, 10, 8), at(edit, "Bob", 40, 8, 12)},
         "  Name: Bob\n",
         "- "},
        {"two radios beside a label make a choice",
         {at(words, "Speed", 0, 0),
          with(at(radio, "&Slow", 50, 0), [](auto& c) { c.checked = true; }),
          at(radio, "Fast", 90, 0)},
         "  Speed: [Slow] Fast\n",
         "r12 "},
        {"one radio beside a label",
         {at(words, "Speed", 0, 0), at(radio, "Fast", 50, 0)},
         "  Speed\n  Fast [ ]\n",
         "- c1 "},
        {"one radio without text takes the label",
         {at(words, "Speed", 0, 0), at(radio, "", 50, 0)},
         "  Speed [ ]\n",
         "c1 "},
        {"each step is measured from the previous centre",
         {at(push, "A", 0, 5), at(push, "B", 0, 12), at(push, "C", 0, 19), at(push, "D", 0, 28)},
         "  A (button)\n  B (button)\n  C (button)\n  D (button)\n",
         "c0 c1 c2 c3 "},
        {"a group box's text comes before a row of the same key",
         {at(push, "Go", 0, 14), at(frame, "Group", 0, 20)},
         "  Group\n  Go (button)\n",
         "- c0 "},
        {"lists give one row per line",
         {with(at(list, "", 0, 0),
               [](auto& c) {
                   c.items = {{"a\tb", 0}, {"two", 0}, {"three", 0}};
                   c.selection = 1;
               })},
         "  a       b\n  two (selected)\n  three\n",
         "i0.0 i0.1 i0.2 "},
        {"a disabled button is greyed, a text never",
         {with(at(push, "&OK", 0, 0), [](auto& c) { c.disabled = true; }),
          with(at(words, "Line one\r\nLine &two\n", 0, 30), [](auto& c) { c.disabled = true; })},
         "  OK (button) greyed\n  Line one\n  Line two\n",
         "c0 - - "},
        {"a check box with no text and no label",
         {with(at(check, "", 0, 0), [](auto& c) { c.checked = true; })},
         "   [x]\n",
         "c0 "},
        {"hidden controls, pictures and empty group boxes give no row",
         {with(at(push, "Hidden", 0, 0), [](auto& c) { c.hidden = true; }),
          at(picture, "#1", 0, 20), at(frame, "", 0, 40)},
         "",
         ""},
        {"a slider takes the label",
         {at(words, "Volume", 0, 0), with(at(slider, "", 50, 0),
                                          [](auto& c) {
                                              c.slider_min = -5;
                                              c.slider_max = 5;
                                              c.slider_pos = 2;
                                          })},
         "  Volume: 2 of -5 to 5\n",
         "c1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDialog dialog;
        dialog.title = "Say \"hi\"";
        dialog.controls = c.controls;
        auto [view, actions] = build_dialog_view(dialog);
        ASSERT_EQ(view.rows.size(), actions.size());
        std::string printed = testing::captured_stdout([&] { print_dialog_view(view); });
        EXPECT_EQ(printed, "dialog \"Say \\\"hi\\\"\":\n" + c.printed);
        EXPECT_EQ(actions_text(actions), c.actions);
    }
}

TEST(DialogView, WidgetsCompareByLabelKindStateAndData) {
    DialogRow check_row{.kind = DialogRowKind::CheckRow, .label = "A", .enabled = true};
    DialogRow ticked = check_row;
    ticked.checked = true;
    DialogRow slider_row{.kind = DialogRowKind::SliderRow, .label = "A", .enabled = true};
    DialogRow moved = slider_row;
    moved.position = 3;
    DialogRow greyed = check_row;
    greyed.enabled = false;
    DialogRow button{.kind = DialogRowKind::ButtonRow, .label = "A", .enabled = true};
    DialogRow button_other_data = button;
    button_other_data.checked = true; // not a button's data
    const struct {
        std::vector<DialogRow> first, second;
        bool equal;
    } cases[] = {
        {{check_row}, {check_row}, true},    {{check_row}, {ticked}, false},
        {{slider_row}, {moved}, false},      {{check_row}, {greyed}, false},
        {{check_row}, {button}, false},      {{button}, {button_other_data}, true},
        {{button}, {button, button}, false}, {{}, {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialog_widgets_equal(c.first, c.second), c.equal);
}

} // namespace
} // namespace recomp
