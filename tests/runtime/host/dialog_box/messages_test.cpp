// Messages sent to dialog controls, as (kind, message, wParam, lParam) -> answer, state and line.
#include "runtime/host/user32/resource_fixture.h"

#include "host/dialog_box/dialog_messages.h"
#include "host/dialog_box/dialog_template.h"

namespace recomp {
namespace {

class ControlMessages : public testing::WindowTest {
protected:
    static constexpr uint32_t text_address = scratch + 0x400;

    // One open dialog with one control of each kind the table uses, the list holding three lines.
    void SetUp() override {
        WindowTest::SetUp();
        OpenDialog dialog;
        dialog.handle = take_handle(*host);
        for (ControlKind kind :
             {ControlKind{ControlType::List, {}}, ControlKind{ControlType::Slider, {}},
              ControlKind{ControlType::Button, {ButtonType::Check, true}},
              ControlKind{ControlType::Words, {}}}) {
            DialogControl control;
            control.handle = take_handle(*host);
            control.kind = kind;
            dialog.controls.push_back(control);
        }
        dialog.controls[0].items = {{"zero", 0}, {"one", 11}, {"two", 22}};
        dialog.controls[0].selection = 0;
        host->open_dialogs.push_back(std::move(dialog));
    }

    DialogControl& control(ControlType type) {
        for (auto& c : host->open_dialogs[0].controls) {
            if (c.kind.type == type)
                return c;
        }
        throw std::logic_error("no such control");
    }

    std::string lines(const DialogControl& list) {
        std::string out;
        for (const auto& item : list.items)
            out += fmt::format("{}:{} ", item.text, item.data);
        out += list.selection ? fmt::format("sel {}", *list.selection) : "no sel";
        return out;
    }
};

TEST_F(ControlMessages, ListsAnswerAndChangeTheirLines) {
    put_text(text_address, "new");
    const struct {
        uint32_t message, wparam, lparam;
        uint32_t answer;
        std::string state;
    } cases[] = {
        {384, 0, text_address, 3, "zero:0 one:11 two:22 new:0 sel 0"},
        {385, 1, text_address, 1, "zero:0 new:0 one:11 two:22 sel 0"},
        {385, 7, text_address, 3, "zero:0 one:11 two:22 new:0 sel 0"},
        {385, 0xFFFFFFFF, text_address, 3, "zero:0 one:11 two:22 new:0 sel 0"},
        {385, 3, text_address, 3, "zero:0 one:11 two:22 new:0 sel 0"},
        {386, 1, 0, 2, "zero:0 two:22 no sel"},
        {386, 3, 0, 0xFFFFFFFF, "zero:0 one:11 two:22 sel 0"},
        {388, 0, 0, 0, "no sel"},
        {390, 2, 0, 2, "zero:0 one:11 two:22 sel 2"},
        {390, 0xFFFFFFFF, 0, 0xFFFFFFFF, "zero:0 one:11 two:22 no sel"},
        {392, 0, 0, 0, "zero:0 one:11 two:22 sel 0"},
        {394, 2, 0, 3, "zero:0 one:11 two:22 sel 0"},
        {394, 3, 0, 0xFFFFFFFF, "zero:0 one:11 two:22 sel 0"},
        {395, 0, 0, 3, "zero:0 one:11 two:22 sel 0"},
        {402, 0, 0, 1, "zero:0 one:11 two:22 sel 0"},
        {409, 1, 0, 11, "zero:0 one:11 two:22 sel 0"},
        {409, 5, 0, 0xFFFFFFFF, "zero:0 one:11 two:22 sel 0"},
        {410, 2, 99, 0, "zero:0 one:11 two:99 sel 0"},
        {410, 3, 99, 0xFFFFFFFF, "zero:0 one:11 two:22 sel 0"},
        {48, 0, 0, 0, "zero:0 one:11 two:22 sel 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {:#x} {:#x}", c.message, c.wparam, c.lparam));
        DialogControl& list = control(ControlType::List);
        list.items = {{"zero", 0}, {"one", 11}, {"two", 22}};
        list.selection = 0;
        std::string printed = testing::captured_stdout([&] {
            EXPECT_EQ(dialog_control_message(ctx(), list.handle, c.message, c.wparam, c.lparam),
                      c.answer);
        });
        EXPECT_EQ(lines(list), c.state);
        EXPECT_EQ(printed, "");
    }
    DialogControl& list = control(ControlType::List);
    list.items = {{"one", 0}};
    write_u32(ctx(), text_address, 0xAAAAAAAA);
    EXPECT_EQ(dialog_control_message(ctx(), list.handle, 393, 0, text_address), 3u);
    EXPECT_EQ(text_at(text_address), "one");
    EXPECT_EQ(dialog_control_message(ctx(), list.handle, 393, 1, text_address), 0xFFFFFFFFu);
}

TEST_F(ControlMessages, SlidersClampTheirPositionToTheRange) {
    const struct {
        uint32_t message, lparam;
        int32_t min_before, max_before, pos_before;
        uint32_t answer;
        int32_t min, max, pos;
    } cases[] = {
        {1030, 0x00640000, 5, 50, 3, 0, 0, 100, 3},
        {1030, 0xFFF60005, 0, 100, 50, 0, 5, -10, 5}, // reversed: the lower bound wins
        {1029, 150, 0, 100, 0, 0, 0, 100, 100},
        {1029, 0xFFFFFFF0, 0, 100, 50, 0, 0, 100, 0},
        {1029, 0x7FFFFFFF, INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, INT32_MAX, INT32_MAX},
        {1031, 80, 0, 100, 50, 0, 80, 100, 50}, // the position isn't clamped
        {1032, 20, 0, 100, 50, 0, 0, 20, 50},
        {1024, 0, 0, 100, 42, 42, 0, 100, 42},
        {1025, 0, -7, 100, 0, 0xFFFFFFF9, -7, 100, 0},
        {1026, 0, 0, 9, 0, 9, 0, 9, 0},
        {1027, 0, 0, 100, 1, 0, 0, 100, 1},
        {1056, 0, 0, 100, 1, 0, 0, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {:#x}", c.message, c.lparam));
        DialogControl& slider = control(ControlType::Slider);
        slider.slider_min = c.min_before;
        slider.slider_max = c.max_before;
        slider.slider_pos = c.pos_before;
        EXPECT_EQ(dialog_control_message(ctx(), slider.handle, c.message, 1, c.lparam), c.answer);
        EXPECT_EQ(slider.slider_min, c.min);
        EXPECT_EQ(slider.slider_max, c.max);
        EXPECT_EQ(slider.slider_pos, c.pos);
    }
}

TEST_F(ControlMessages, ButtonsTextsAndUnknownMessages) {
    DialogControl& check = control(ControlType::Button);
    const struct {
        uint32_t message, wparam;
        bool before;
        uint32_t answer;
        bool after;
    } buttons[] = {
        {241, 1, false, 0, true}, {241, 2, true, 0, false},  {241, 5, false, 0, true},
        {240, 0, true, 1, true},  {242, 0, false, 0, false}, {243, 1, true, 0, true},
        {244, 1, true, 0, true},
    };
    for (const auto& c : buttons) {
        check.checked = c.before;
        EXPECT_EQ(dialog_control_message(ctx(), check.handle, c.message, c.wparam, 0), c.answer)
            << c.message << " " << c.wparam;
        EXPECT_EQ(check.checked, c.after) << c.message << " " << c.wparam;
    }
    DialogControl& words = control(ControlType::Words);
    put_text(text_address, "Caf\xe9");
    EXPECT_EQ(dialog_control_message(ctx(), words.handle, 12, 0, text_address), 1u);
    EXPECT_EQ(words.text, "Caf\u00e9");

    const struct {
        ControlType type;
        uint32_t message, wparam, lparam;
        std::string line;
    } unknown[] = {
        {ControlType::List, 240, 1, 2,
         "a List control was sent message 0xf0 (0x1, 0x2), which isn't known\n"},
        {ControlType::Button, 384, 0, text_address,
         fmt::format("a Button(Check {{ own: true }}) control was sent message 0x180 (0x0, {:#x}), "
                     "which isn't known\n",
                     text_address)},
        {ControlType::Slider, 1057, 0, 0,
         "a Slider control was sent message 0x421 (0x0, 0x0), which isn't known\n"},
        {ControlType::Words, 1024, 0xFFFFFFFF, 0,
         "a Words control was sent message 0x400 (0xffffffff, 0x0), which isn't known\n"},
    };
    for (const auto& c : unknown) {
        DialogControl& target = control(c.type);
        auto items = target.items;
        std::string printed = testing::captured_stdout([&] {
            EXPECT_EQ(dialog_control_message(ctx(), target.handle, c.message, c.wparam, c.lparam),
                      0u);
        });
        EXPECT_EQ(printed, c.line);
        EXPECT_EQ(target.items.size(), items.size());
    }
    // No control: nothing printed, 0; the dialog's own handle is no control.
    std::string printed = testing::captured_stdout([&] {
        EXPECT_EQ(dialog_control_message(ctx(), 0x9999, 12, 0, text_address), 0u);
        EXPECT_EQ(dialog_control_message(ctx(), host->open_dialogs[0].handle, 395, 0, 0), 0u);
    });
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace recomp
