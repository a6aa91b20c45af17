// The user32 dialog functions and the dialog branches of ShowWindow, EnableWindow and
// SendMessageA, called as the guest calls them, on the fixture's dialog.
#include "runtime/host/user32/resource_fixture.h"

#include "host/dialog_box/dialog_template.h"

namespace recomp {
namespace {

// Opens the fixture's dialog 103 by hand, from its template but without a loop or a procedure, so
// that the guest functions have real controls to work on.
class DialogFunctions : public testing::ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        load_fixture();
        auto dialog = parse_dialog_template(ctx(), 103);
        OpenDialog entry;
        entry.handle = dialog_handle = take_handle(*host);
        entry.controls = build_dialog_controls(*host, dialog->items);
        host->open_dialogs.push_back(std::move(entry));
    }

    DialogControl& control(uint32_t id) {
        // Finds the control by its handle, as the functions under test do. The result is
        // dereferenced unchecked, so the id must be one of the template's.
        return *find_dialog_control(*host, dialog_item_handle(*host, dialog_handle, id));
    }

    uint32_t dialog_handle = 0;
};

TEST_F(DialogFunctions, WorkOnTheControlsByDialogAndLowSixteenBitsOfTheId) {
    // The high word is ignored, so this is control 300. Its handle is a control's and not a
    // dialog's, so asking it for an item below gives 0.
    uint32_t list = user32("GetDlgItem", {dialog_handle, 0xABCD0000 | 300});
    EXPECT_EQ(list, control(300).handle);
    EXPECT_EQ(user32("GetDlgItem", {dialog_handle, 999}), 0u);
    EXPECT_EQ(user32("GetDlgItem", {list, 300}), 0u);

    put_text(scratch, "line");
    // 384 is LB_ADDSTRING, which answers the new line's index, 0, and 395 is LB_GETCOUNT, which
    // then answers 1.
    EXPECT_EQ(user32("SendDlgItemMessageA", {dialog_handle, 300, 384, 0, scratch}), 0u);
    EXPECT_EQ(user32("SendDlgItemMessageA", {dialog_handle, 300, 395, 0, 0}), 1u);
    EXPECT_EQ(user32("SendDlgItemMessageA", {dialog_handle, 999, 395, 0, 0}), 0u);

    EXPECT_EQ(user32("CheckRadioButton", {dialog_handle, 201, 202, 201}), 1u);
    EXPECT_TRUE(control(201).checked);
    EXPECT_FALSE(control(202).checked);
    EXPECT_EQ(user32("CheckRadioButton", {0x4444, 201, 202, 202}), 0u);
    EXPECT_TRUE(control(201).checked);

    // The guest's text is in its one-byte code page, where 0xE9 is an e with an acute accent; the
    // control keeps it as UTF-8.
    put_text(scratch, "Caf\xe9s");
    EXPECT_EQ(user32("SetDlgItemTextA", {dialog_handle, 301, scratch}), 1u);
    EXPECT_EQ(control(301).text, "Caf\u00e9s");
    EXPECT_EQ(user32("SetDlgItemTextA", {dialog_handle, 999, scratch}), 0u);

    // Non-ASCII letters are dropped before the text is cut to the buffer.
    const struct {
        uint32_t capacity, answer;
        // The capacity counts the ending zero: 3 leaves room for "Ca" and 1 for no letter at all.
        // The answer is the number of letters written, without the zero.
        std::string written;
    } reads[] = {{3, 2, "Ca"}, {10, 4, "Cafs"}, {1, 0, ""}};
    for (const auto& c : reads) {
        put_text(scratch + 0x100, "unchanged");
        EXPECT_EQ(user32("GetDlgItemTextA", {dialog_handle, 301, scratch + 0x100, c.capacity}),
                  c.answer);
        EXPECT_EQ(text_at(scratch + 0x100), c.written);
    }
    // With no room or no such control not even an ending zero is written, so the old text must
    // survive.
    put_text(scratch + 0x100, "unchanged");
    EXPECT_EQ(user32("GetDlgItemTextA", {dialog_handle, 301, scratch + 0x100, 0}), 0u);
    EXPECT_EQ(user32("GetDlgItemTextA", {dialog_handle, 999, scratch + 0x100, 10}), 0u);
    EXPECT_EQ(text_at(scratch + 0x100), "unchanged");

    EXPECT_EQ(user32("EndDialog", {control(1).handle, 1}), 0u);
    // The result is a signed number for the dialog's caller, so all bits set reads back as -1.
    EXPECT_EQ(user32("EndDialog", {dialog_handle, 0xFFFFFFFF}), 1u);
    EXPECT_TRUE(host->open_dialogs[0].ended);
    EXPECT_EQ(host->open_dialogs[0].result, -1);
}

TEST_F(DialogFunctions, WindowFunctionsReachControlsAndNeverTheWindowProcedure) {
    open_window();
    uint32_t edit = control(301).handle;
    EXPECT_EQ(user32("ShowWindow", {edit, 0}), 0u);
    EXPECT_TRUE(control(301).hidden);
    EXPECT_EQ(user32("ShowWindow", {edit, 5}), 0u);
    EXPECT_FALSE(control(301).hidden);
    EXPECT_EQ(user32("EnableWindow", {edit, 0}), 0u);
    EXPECT_TRUE(control(301).disabled);
    user32("EnableWindow", {edit, 1});
    EXPECT_FALSE(control(301).disabled);
    EXPECT_FALSE(host->window_shown) << "a control's ShowWindow isn't the main window's";

    put_text(scratch, "typed");
    // 12 is WM_SETTEXT.
    EXPECT_EQ(user32("SendMessageA", {edit, 12, 0, scratch}), 1u);
    EXPECT_EQ(control(301).text, "typed");
    // The dialog's own handle reaches the control messages, which know no such control.
    EXPECT_EQ(user32("SendMessageA", {dialog_handle, 12, 0, scratch}), 0u);
    // Cleared so that the count below holds just the call for the main window, whose procedure in
    // the fixture answers 0x77 plus the message.
    testing::events.clear();
    EXPECT_EQ(user32("SendMessageA", {host->main_window, 12, 0, scratch}), 0x77u + 12);
    EXPECT_EQ(guest_events().size(), 1u);
}

} // namespace
} // namespace recomp
