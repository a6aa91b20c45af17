// Dialog templates read from windres-built resources, held against windres's decompilation, the
// control model made from them, and hand-made templates that end where they shouldn't.
#include "runtime/host/user32/resource_fixture.h"

#include "host/dialog_box/dialog_messages.h"
#include "host/dialog_box/dialog_template.h"
#include "host/user32/resource.h"

namespace recomp {
namespace {

using testing::Bytes;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// windres prints custom classes in capitals, so item lines compare their class in lower case.
std::string class_in_lower_case(std::string line) {
    if (!line.starts_with("  "))
        return line;
    auto start = line.find(' ', 2) + 1;
    auto stop = line.find(' ', start);
    for (auto i = start; i < stop; ++i)
        line[i] = char(std::tolower(uint8_t(line[i])));
    return line;
}

class DialogTemplates : public testing::ResourceTest {
protected:
    std::vector<std::string> dumped(uint32_t id) {
        auto lines = split_lines(testing::captured_stdout([&] { dump_dialog(ctx(), id); }));
        std::transform(lines.begin(), lines.end(), lines.begin(), class_in_lower_case);
        return lines;
    }
};

TEST_F(DialogTemplates, DumpMatchesWindresDecompilation) {
    load_fixture();
    int compared = 0;
    for (const auto& [heading, lines] : testing::listing_blocks("windres.txt")) {
        if (!heading.starts_with("dump "))
            continue;
        SCOPED_TRACE(heading);
        std::vector<std::string> expected;
        for (const auto& line : lines)
            expected.push_back(line.substr(1));
        EXPECT_EQ(dumped(uint32_t(std::stoul(heading.substr(5)))), expected);
        ++compared;
    }
    EXPECT_EQ(compared, 3);
    EXPECT_EQ(testing::captured_stdout([&] { dump_dialog(ctx(), 0x65); }), "no dialog 0x65\n");
}

TEST_F(DialogTemplates, ControlsTakeTheirKindsAndHandlesInTemplateOrder) {
    load_fixture();
    const struct {
        uint32_t id;
        std::vector<std::string> kinds;
    } cases[] = {
        {103,
         {"Button(Push)", "Button(Push)", "Button(Radio { own: true })",
          "Button(Radio { own: true })", "List", "Words", "Edit", "Slider", "Picture", "Words"}},
        {104, {"Button(Push)", "Button(Check { own: true })", "Other", "Other"}},
        {105, {"Button(Frame)", "Other"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto dialog = parse_dialog_template(ctx(), c.id);
        ASSERT_TRUE(dialog);
        uint32_t dialog_handle = take_handle(*host);
        auto controls = build_dialog_controls(*host, dialog->items);
        std::vector<std::string> kinds;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            kinds.push_back(control_kind_debug(controls[i].kind));
            EXPECT_EQ(controls[i].handle, dialog_handle + 4 * uint32_t(i + 1));
            EXPECT_EQ(controls[i].text, dialog->items[i].title);
            EXPECT_EQ(controls[i].slider_max, 100);
        }
        EXPECT_EQ(kinds, c.kinds);
    }
    auto settings = parse_dialog_template(ctx(), 103);
    auto controls = build_dialog_controls(*host, settings->items);
    const DialogControl& last = controls.back();
    EXPECT_EQ(last.x, 65533) << "template coordinates are unsigned";
    EXPECT_TRUE(last.disabled);
    EXPECT_FALSE(last.hidden);
    EXPECT_EQ(controls[5].id, 0xFFFFu);
    EXPECT_EQ(settings->title, "Settings");
    EXPECT_EQ(parse_dialog_template(ctx(), 105)->title, "");
    EXPECT_FALSE(parse_dialog_template(ctx(), 101)) << "a menu's id";
}

TEST_F(DialogTemplates, ClassifiesByClassStyleAndTitle) {
    const struct {
        std::string_view class_name;
        uint32_t style;
        std::string_view title;
        std::string_view kind;
    } cases[] = {
        {"Button", 0, "", "Button(Push)"},
        {"Button", 1, "", "Button(Push)"},
        {"BUTTON", 2, "", "Button(Check { own: false })"},
        {"button", 3, "", "Button(Check { own: true })"},
        {"Button", 4, "", "Button(Radio { own: false })"},
        {"Button", 5, "", "Button(Check { own: false })"},
        {"Button", 6, "", "Button(Check { own: true })"},
        {"Button", 7, "", "Button(Frame)"},
        {"Button", 8, "", "Button(Push)"},
        {"Button", 0x50000009, "", "Button(Radio { own: true })"},
        {"Button", 15, "", "Button(Push)"},
        {"Static", 3, "", "Picture"},
        {"Static", 14, "", "Picture"},
        {"Static", 0, "#101", "Picture"},
        {"Static", 0x23, "", "Picture"},
        {"Static", 1, "Text", "Words"},
        {"Edit", 0, "", "Edit"},
        {"ListBox", 0, "", "List"},
        {"LISTBOX", 0, "", "List"},
        {"ComboBox", 0, "", "Other"},
        {"MSCTLS_TRACKBAR32", 0, "", "Slider"},
        {"#200", 0, "", "Other"},
    };
    for (const auto& c : cases) {
        DialogTemplateItem item;
        item.class_name = c.class_name;
        item.style = c.style;
        item.title = c.title;
        EXPECT_EQ(control_kind_debug(classify_control(item)), c.kind)
            << c.class_name << " " << c.style;
    }
    EXPECT_EQ(strip_mnemonics("&&Save"), "Save");
    EXPECT_EQ(strip_mnemonics("E&xit &"), "Exit ");
}

// A classic template: header with `count` items and the given style, no menu, class or title.
Bytes classic_header(uint16_t count, uint32_t style = 0) {
    return Bytes{}.u32(style).u32(0).u16(count).u16(0).u16(0).u16(50).u16(20).u16(0).u16(0).u16(0);
}

// A classic item at a 4-byte boundary (the header above is 18 + 6 = 24 bytes long).
Bytes& classic_item(Bytes& b, uint16_t id, std::string_view title) {
    while (b.bytes.size() % 4)
        b.bytes.push_back(0);
    return b.u32(0x50000000)
        .u32(0)
        .u16(1)
        .u16(2)
        .u16(3)
        .u16(4)
        .u16(id)
        .u16(0xFFFF)
        .u16(0x82)
        .wide(title)
        .u16(0);
}

TEST_F(DialogTemplates, KeepOnlyTheItemsThatLieWholeInsideTheResource) {
    Bytes two = classic_header(2);
    classic_item(two, 1, "One");
    std::size_t first_end = two.bytes.size();
    classic_item(two, 2, "Two");
    Bytes extended = Bytes{}
                         .u16(1)
                         .u16(0xFFFF)
                         .u32(0)
                         .u32(0)
                         .u32(0)
                         .u16(1)
                         .u16(0)
                         .u16(0)
                         .u16(50)
                         .u16(20)
                         .u16(0)
                         .u16(0)
                         .u16(0);
    extended.u32(0).u32(0).u32(0x50000000).u16(1).u16(2).u16(3).u16(4).u32(7);
    const auto cut = [](Bytes b, std::size_t size) {
        b.bytes.resize(size);
        return b.bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t declared_size; // 0: the bytes' own size
        std::vector<uint32_t> ids;
    } cases[] = {
        {"two whole items", two.bytes, 0, {1, 2}},
        {"the second item's title without its zero", cut(two, two.bytes.size() - 4), 0, {1}},
        {"the second item without its creation-data count", cut(two, two.bytes.size() - 1), 0, {1}},
        {"the second item's fixed part cut", cut(two, first_end + 12), 0, {1}},
        {"creation data said to run past the end",
         [&] {
             Bytes b = classic_header(1);
             classic_item(b, 1, "One");
             b.bytes.resize(b.bytes.size() - 2);
             b.u16(40);
             return b.bytes;
         }(),
         0,
         {}},
        {"a header that doesn't fit", cut(two, 10), 0, {}},
        {"a title without its zero",
         [&] {
             Bytes b{cut(classic_header(1), 22)};
             return b.wide("Title", false).bytes;
         }(),
         0,
         {}},
        {"an extended item with 18 of its 24 fixed bytes", cut(extended, 26 + 18), 0, {}},
        {"an extended item whole but for its class", cut(extended, 26 + 24), 0, {}},
        {"a count beyond the items",
         [&] {
             Bytes b = classic_header(9);
             return classic_item(b, 5, "X").bytes;
         }(),
         0,
         {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t size = c.declared_size ? c.declared_size : uint32_t(c.bytes.size());
        plant_resource(rt_dialog, 0x65, planted_data_rva, size, c.bytes);
        // What a reader ignoring the end would take for more items.
        Bytes after = classic_header(0);
        for (int i = 0; i < 4; ++i)
            classic_item(after, 0x99, "Beyond");
        for (std::size_t i = 0; i < after.bytes.size(); ++i)
            write_u8(ctx(), planted_base + planted_data_rva + size + uint32_t(i), after.bytes[i]);
        auto dialog = parse_dialog_template(ctx(), 0x65);
        ASSERT_TRUE(dialog);
        std::vector<uint32_t> ids;
        for (const auto& item : dialog->items)
            ids.push_back(item.id);
        EXPECT_EQ(ids, c.ids);
    }
    plant_resource(rt_dialog, 0x65, planted_image_size - 8, 64, two.bytes);
    EXPECT_FALSE(parse_dialog_template(ctx(), 0x65)) << "data outside the image";
}

class OpenDialogs : public testing::ResourceTest {
protected:
    // Opens the fixture's dialog as the run loop would: its handle first, then its controls.
    OpenDialog& open(uint32_t id) {
        auto dialog = parse_dialog_template(ctx(), id);
        OpenDialog entry;
        entry.title = dialog->title;
        entry.handle = take_handle(*host);
        entry.controls = build_dialog_controls(*host, dialog->items);
        host->open_dialogs.push_back(std::move(entry));
        return host->open_dialogs.back();
    }
};

TEST_F(OpenDialogs, OperationsFindDialogsAndControlsByHandle) {
    load_fixture();
    EXPECT_FALSE(queue_dialog_action(*host, {DialogAction::press, 1, 0}));
    uint32_t outer = open(103).handle;
    uint32_t inner = open(105).handle;
    uint32_t low = dialog_item_handle(*host, outer, 201);
    uint32_t high = dialog_item_handle(*host, outer, 202);
    ASSERT_NE(low, 0u);
    EXPECT_EQ(dialog_item_handle(*host, outer, 999), 0u);
    EXPECT_EQ(dialog_item_handle(*host, low, 201), 0u) << "a control is no dialog";
    EXPECT_TRUE(check_radio_range(*host, outer, 201, 202, 202));
    EXPECT_FALSE(find_dialog_control(*host, low)->checked);
    EXPECT_TRUE(find_dialog_control(*host, high)->checked);
    EXPECT_FALSE(check_radio_range(*host, 0x1234, 201, 202, 201));
    EXPECT_TRUE(set_control_text(*host, low, "Lower"));
    EXPECT_EQ(control_text(*host, low), "Lower");
    EXPECT_EQ(control_text(*host, outer), std::nullopt);
    EXPECT_TRUE(enable_control(*host, low, false));
    EXPECT_TRUE(find_dialog_control(*host, low)->disabled);
    EXPECT_TRUE(show_control(*host, low, false));
    EXPECT_TRUE(find_dialog_control(*host, low)->hidden);
    EXPECT_FALSE(show_control(*host, outer, true));
    EXPECT_TRUE(is_dialog_window(*host, inner));
    EXPECT_TRUE(is_dialog_window(*host, high));
    EXPECT_FALSE(is_dialog_window(*host, 0));
    EXPECT_TRUE(queue_dialog_action(*host, {DialogAction::slide, 302, 40}));
    EXPECT_TRUE(host->open_dialogs[0].actions.empty());
    ASSERT_EQ(host->open_dialogs[1].actions.size(), 1u) << "the newest dialog takes it";
    EXPECT_TRUE(end_dialog(*host, outer, 2));
    EXPECT_TRUE(host->open_dialogs[0].ended);
    EXPECT_EQ(host->open_dialogs[0].result, 2);
    EXPECT_FALSE(host->open_dialogs[1].ended);
    EXPECT_FALSE(end_dialog(*host, low, 1));
}

TEST_F(OpenDialogs, RadioGroupsEndAtTheNextGroupStyle) {
    auto radio = [](uint32_t style) {
        DialogControl c;
        c.kind = {ControlType::Button, {ButtonType::Radio, true}};
        c.style = style;
        c.checked = true;
        return c;
    };
    constexpr uint32_t group = 0x00020000;
    DialogControl check;
    check.kind = {ControlType::Button, {ButtonType::Check, true}};
    check.checked = true;
    // Two radios before any group style, then a group of a radio, a check box and a radio.
    std::vector<DialogControl> controls{radio(0), radio(0), radio(group), check, radio(0)};
    check_radio_in_group(controls, 4);
    std::vector<bool> checked;
    for (const auto& c : controls)
        checked.push_back(c.checked);
    EXPECT_EQ(checked, (std::vector<bool>{true, true, false, true, true}));
    check_radio_in_group(controls, 0);
    checked.clear();
    for (const auto& c : controls)
        checked.push_back(c.checked);
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false, true, true}));
}

} // namespace
} // namespace recomp
