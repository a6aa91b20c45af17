// DirectInput through its guest vtables, against the mingw-w64 headers' layouts, slot offsets,
// argument counts and constants, and libdxguid.a's GUIDs.
#include "runtime/host/dinput/header_macros.h"
#include "runtime/host/user32/window_fixture.h"

#include "cpu/translated.h"
#include "host/dinput/dinput.h"
#include "host/input/cursor.h"
#include "host/mod/com.h"

#include <fstream>
#include <map>
#include <sstream>

namespace recomp {
namespace {

using testing::events;
using testing::fake_now_ns;
using testing::header_macro;

// The same list of names is expanded here into enumerators and in the probe into an array, so an
// enumerator's number is the position of its value in the probe's output. Reordering the list
// keeps both in step as long as the values file is made again from it.
enum class Layout {
#define VALUE(name, expression) name,
#include "dinput_fields.def"
#undef VALUE
};

// Looks a value up by its position in the values file. The file is read on the first call and kept
// for the rest of the process.
uint32_t layout(Layout which) {
    static const std::vector<uint32_t> values = [] {
        std::vector<uint32_t> out;
        std::ifstream in(LAYOUT_VALUES_FILE);
        uint32_t value = 0;
        // Reading stops at the end of the file or at the first token that isn't a decimal number,
        // so a missing or malformed file gives a short table, not an error here.
        while (in >> value)
            out.push_back(value);
        return out;
    }();
    // at() turns a short table into an exception in the test that asked, where operator[] would
    // read past the end.
    return values.at(static_cast<std::size_t>(which));
}

// The header dump is long and is matched line by line against a regular expression, so it is
// parsed once and shared by every test in the process.
const std::map<std::string, uint32_t>& macros() {
    static const auto values = testing::read_header_macros(HEADER_MACROS_FILE);
    return values;
}

// Throws for a name the dump lacks, so a misspelt macro can't quietly compare as 0.
uint32_t macro(const std::string& name) {
    return header_macro(macros(), name);
}

// The 16 bytes of a GUID of libdxguid.a.
std::vector<uint8_t> guid_bytes(const std::string& name) {
    // The file holds pairs of words, a name and then its bytes in hex in memory order, so the
    // bytes can be written to the guest as they come.
    std::ifstream in(DEVICE_GUIDS_FILE);
    std::string found;
    std::string hex;
    while (in >> found >> hex) {
        if (found != name)
            continue;
        std::vector<uint8_t> bytes;
        // Two digits make one byte: "6F1D" gives 0x6F, 0x1D. The bound i + 1 keeps substr from
        // taking half a pair at the end of an odd-length string.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return bytes;
    }
    ADD_FAILURE() << "no " << name;
    // The failure is already recorded; 16 bytes let the caller carry on and write a whole GUID.
    return std::vector<uint8_t>(16);
}

// The number of arguments a method macro of the headers takes, the object included:
// "#define IDirectInputDevice_GetDeviceState(p,a,b) ..." gives 3.
uint32_t method_words(const std::string& method) {
    std::ifstream in(HEADER_MACROS_FILE);
    std::string line;
    // The opening parenthesis is part of the prefix, so a method whose name merely begins with
    // this one doesn't match.
    std::string prefix = "#define " + method + "(";
    while (std::getline(in, line)) {
        if (!line.starts_with(prefix))
            continue;
        // Takes the text between the parentheses. For "(p,a,b)" that is "p,a,b", whose two commas
        // make three arguments. The object is always there, so a list without a comma still counts
        // as one.
        std::string parameters = line.substr(prefix.size(), line.find(')') - prefix.size());
        return uint32_t(std::count(parameters.begin(), parameters.end(), ',') + 1);
    }
    ADD_FAILURE() << "no macro " << method;
    return 0;
}

// Gives each test a DirectInput object, a keyboard and a mouse made through the guest interface.
// The tests feed input through the host's update functions and read it back through the vtables,
// so both ends of the path are covered.
class DirectInput : public testing::WindowTest {
protected:
    // Fixed guest addresses used as scratch: `out` receives object pointers, `guid` holds the 16
    // bytes of the GUID last put there, and `data` is the buffer for state and capability records.
    // Helpers overwrite them, so a result must be read before the next call.
    static constexpr uint32_t out = 0x00320000;
    static constexpr uint32_t guid = 0x00320100;
    static constexpr uint32_t data = 0x00330000;

    // Calls the method at `offset` of the object's vtable as a guest CALL would, through the
    // dispatcher; ESP comes back as the caller left it, and esp_rise keeps how far the method
    // raised it.
    uint32_t method(uint32_t object, uint32_t offset, std::initializer_list<uint32_t> args) {
        // The first word of a COM object is the address of its vtable, and `offset` is in bytes,
        // so the slot's word is the address to call.
        uint32_t target = read_u32(ctx(), read_u32(ctx(), object) + offset);
        uint32_t before = ctx().esp;
        // Arguments go on the stack from last to first, then the object as the hidden first
        // argument, then the return address, which is the order a stdcall method finds them in.
        for (auto it = std::rbegin(args); it != std::rend(args); ++it)
            push32(ctx(), *it);
        push32(ctx(), object);
        push32(ctx(), return_address);
        // Taken after the return address is pushed, so the rise counts that word too: a method
        // with the object and two arguments should raise ESP by 4 + 3 * 4 = 16.
        uint32_t entry_esp = ctx().esp;
        // Cleared so that a value left by an earlier call can't satisfy the check after the
        // dispatch.
        ctx().return_target = 0;
        dispatch(ctx(), target);
        EXPECT_EQ(ctx().return_target, return_address);
        esp_rise = ctx().esp - entry_esp;
        // Restored whatever the method did, so one that removes the wrong number of bytes fails
        // its own check and doesn't shift the stack for later calls.
        ctx().esp = before;
        return ctx().eax;
    }

    uint32_t create_dinput() {
        // Cleared first, so a call that stores nothing gives 0 and not the pointer of an earlier
        // object.
        write_u32(ctx(), out, 0);
        EXPECT_EQ(call_in("dinput.dll", "DirectInputCreateA", {0x400000, 0x500, out, 0}), 0u);
        // Four arguments and the return address: 4 * 4 + 4 = 20 bytes.
        EXPECT_EQ(esp_rise, 20u);
        return read_u32(ctx(), out);
    }

    void put_guid(const std::string& name) {
        auto bytes = guid_bytes(name);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            write_u8(ctx(), guid + uint32_t(i), bytes[i]);
    }

    // Overwrites both `guid` and `out`. The CreateDevice call is the last one made here, so
    // esp_rise still describes it when this returns.
    uint32_t create_device(uint32_t dinput, const std::string& guid_name) {
        put_guid(guid_name);
        write_u32(ctx(), out, 0);
        EXPECT_EQ(method(dinput, layout(Layout::slot_create_device), {guid, out, 0}), 0u);
        return read_u32(ctx(), out);
    }

    // The devices need the DirectInput object, so it is made first. Each test therefore starts
    // with two devices registered.
    void SetUp() override {
        WindowTest::SetUp();
        dinput = create_dinput();
        keyboard = create_device(dinput, "GUID_SysKeyboard");
        mouse = create_device(dinput, "GUID_SysMouse");
        // Marks the script check as just done. Without it the first device read of a test could
        // find the pump overdue and run the heartbeat.
        host->script.last_check_at = fake_now_ns;
    }

    DirectInputState& state() { return host->dinput; }

    // Reads the whole keyboard and picks out one code. The filler 0xEE is neither 0 nor 128, so a
    // byte the read skipped shows up. Each call is a real read that uses up waiting presses and
    // releases for all keys, so calling it twice can give two different answers.
    uint8_t read_key(uint32_t code) {
        fill_guest(ctx(), data, 0xEE, 256);
        EXPECT_EQ(method(keyboard, layout(Layout::slot_get_device_state), {256, data}), 0u);
        return read_u8(ctx(), data + code);
    }

    // lX, lY, lZ and the four button bytes of a 16-byte read.
    struct MouseRead {
        int32_t x, y, z;
        // One byte for each button, with the left button in the lowest: 0x80 is left alone, 0x8000
        // right alone, 0x8080 both.
        uint32_t buttons;
    };
    // Uses up the motion and the waiting clicks, like any guest read, so tests also call it just
    // to set the starting point for the next one.
    MouseRead read_mouse() {
        method(mouse, layout(Layout::slot_get_device_state),
               {layout(Layout::mouse_state_size), data});
        return {int32_t(read_u32(ctx(), data + layout(Layout::mouse_state_x))),
                int32_t(read_u32(ctx(), data + layout(Layout::mouse_state_y))),
                int32_t(read_u32(ctx(), data + layout(Layout::mouse_state_z))),
                read_u32(ctx(), data + layout(Layout::mouse_state_buttons))};
    }

    uint32_t dinput = 0;
    uint32_t keyboard = 0;
    uint32_t mouse = 0;
};

// Pins the numbers that later tests write out as literals, such as data + 4 for the y motion or 44
// for the size of the capabilities record.
TEST_F(DirectInput, LayoutsTheHandlersWriteMatchTheHeaders) {
    EXPECT_EQ(layout(Layout::mouse_state_size), 16u);
    EXPECT_EQ(layout(Layout::mouse_state_x), 0u);
    EXPECT_EQ(layout(Layout::mouse_state_y), 4u);
    EXPECT_EQ(layout(Layout::mouse_state_buttons), 12u);
    EXPECT_EQ(layout(Layout::caps_size), 44u);
    EXPECT_EQ(layout(Layout::caps_flags), 4u);
    EXPECT_EQ(layout(Layout::caps_buttons), 16u);
    EXPECT_EQ(layout(Layout::dinput_slots), 8u);
    EXPECT_EQ(layout(Layout::device_slots), 18u);
}

TEST_F(DirectInput, EveryHandledSlotSitsWhereTheHeadersPutItAndRemovesItsArguments) {
    struct Case {
        const char* macro;
        Layout slot;
        // Picks the object the row is called on: the mouse for true, the DirectInput object for
        // false.
        bool device;
        uint32_t answer;
        // The arguments after the object, which method() adds itself.
        std::vector<uint32_t> args;
    };
    // The rows run in order on the same two objects. Rows after a Release still use the released
    // object, so Release has to answer 0 and leave the object working.
    const Case cases[] = {
        {"IDirectInput_AddRef", Layout::slot_add_ref, false, 1, {}},
        {"IDirectInput_Release", Layout::slot_release, false, 0, {}},
        {"IDirectInput_QueryInterface", Layout::slot_query_interface, false, 0, {guid, out}},
        {"IDirectInputDevice_QueryInterface",
         Layout::slot_device_query_interface,
         true,
         0,
         {guid, out}},
        {"IDirectInputDevice_AddRef", Layout::slot_device_add_ref, true, 1, {}},
        {"IDirectInputDevice_Release", Layout::slot_device_release, true, 0, {}},
        {"IDirectInputDevice_GetCapabilities", Layout::slot_get_capabilities, true, 0, {data}},
        {"IDirectInputDevice_SetProperty", Layout::slot_set_property, true, 0, {guid, data}},
        {"IDirectInputDevice_Acquire", Layout::slot_acquire, true, 0, {}},
        {"IDirectInputDevice_Unacquire", Layout::slot_unacquire, true, 0, {}},
        {"IDirectInputDevice_GetDeviceState", Layout::slot_get_device_state, true, 0, {16, data}},
        {"IDirectInputDevice_SetDataFormat", Layout::slot_set_data_format, true, 0, {data}},
        {"IDirectInputDevice_SetCooperativeLevel",
         Layout::slot_set_cooperative_level,
         true,
         0,
         {0x104, 5}},
    };
    for (const Case& c : cases) {
        // GetCapabilities takes the record's size from its first word, and other rows such as
        // GetDeviceState write over the buffer, so the size is set again before each row.
        write_u32(ctx(), data, 44);
        uint32_t object = c.device ? mouse : dinput;
        uint32_t answer = 0;
        // An initializer_list can't be built from a vector at run time, so each length is spelled
        // out. The last case passes exactly two arguments; a row with three would need a case of
        // its own.
        switch (c.args.size()) {
        case 0:
            answer = method(object, layout(c.slot), {});
            break;
        case 1:
            answer = method(object, layout(c.slot), {c.args[0]});
            break;
        default:
            answer = method(object, layout(c.slot), {c.args[0], c.args[1]});
            break;
        }
        EXPECT_EQ(answer, c.answer) << c.macro;
        // The header macro counts the object as well, so GetDeviceState(p,a,b) gives 4 + 4 * 3 =
        // 16.
        EXPECT_EQ(esp_rise, 4 + 4 * method_words(c.macro)) << c.macro;
    }
    // CreateDevice's three arguments after the object.
    create_device(dinput, "GUID_SysMouse");
    EXPECT_EQ(esp_rise, 4 + 4 * method_words("IDirectInput_CreateDevice"));
}

TEST_F(DirectInput, QueryInterfaceAnswersTheObjectWhateverItIsAskedFor) {
    // This GUID names a device, not an interface, so getting the object back shows that the
    // identifier plays no part in the answer.
    put_guid("GUID_Joystick");
    write_u32(ctx(), out, 0);
    method(keyboard, layout(Layout::slot_device_query_interface), {guid, out});
    EXPECT_EQ(read_u32(ctx(), out), keyboard);
    method(dinput, layout(Layout::slot_query_interface), {guid, out});
    EXPECT_EQ(read_u32(ctx(), out), dinput);
}

TEST_F(DirectInput, VtablesAreBuiltOnceAndEveryCallMakesANewObject) {
    // Counted after SetUp has made both kinds of object. If a later object built its vtable again,
    // its new thunks would raise this number.
    std::size_t thunks = ctx().imports.size();
    uint32_t second = create_dinput();
    EXPECT_NE(second, dinput);
    EXPECT_EQ(read_u32(ctx(), second), read_u32(ctx(), dinput));
    EXPECT_EQ(ctx().imports.size(), thunks);
    uint32_t other_mouse = create_device(second, "GUID_SysMouse");
    EXPECT_NE(other_mouse, mouse);
    EXPECT_EQ(read_u32(ctx(), other_mouse), read_u32(ctx(), mouse));
    // Keyboard and mouse share one vtable, so the methods can't tell them apart by it and need the
    // record kept for each device.
    EXPECT_EQ(read_u32(ctx(), mouse), read_u32(ctx(), keyboard));
}

TEST_F(DirectInput, OtherDevicesAreNotRegistered) {
    put_guid("GUID_Joystick");
    // A recognisable value instead of 0, to show that a refused CreateDevice leaves the caller's
    // pointer alone.
    write_u32(ctx(), out, 0xABCDEF01);
    EXPECT_EQ(method(dinput, layout(Layout::slot_create_device), {guid, out, 0}),
              macro("REGDB_E_CLASSNOTREG"));
    EXPECT_EQ(read_u32(ctx(), out), 0xABCDEF01u);
    // The two are the keyboard and the mouse of SetUp; the refused device adds no record.
    EXPECT_EQ(state().devices.size(), 2u);
}

TEST_F(DirectInput, MethodsWithoutAHandlerStopWithTheirSlot) {
    // Offsets are in bytes, four to a slot: 0x28 is slot 10, and 0x44 below is slot 17, the last
    // of the device's 18. Each death check runs its call in a child process, so the objects here
    // stay as they were.
    EXPECT_EQ(layout(Layout::slot_get_device_data), 0x28u);
    EXPECT_DEATH(method(keyboard, layout(Layout::slot_get_device_data), {0, 0, 0, 0}),
                 "the runtime doesn't have IDirectInputDevice method 0x28 yet");
    EXPECT_DEATH(method(dinput, layout(Layout::slot_enum_devices), {0, 0, 0, 0}),
                 "the runtime doesn't have IDirectInput method 0x10 yet");
    EXPECT_DEATH(method(mouse, layout(Layout::slot_initialize), {0, 0}),
                 "the runtime doesn't have IDirectInputDevice method 0x44 yet");
}

TEST_F(DirectInput, KeyboardReadsSeeEveryPressOnce) {
    const uint32_t a = macro("DIK_A");
    // Down and up between two reads: the first read still sees it.
    dinput_key_state_update(*host, wm_keydown, 'A');
    // The press hasn't been read yet, so this release is put off. The next read reports 128 and
    // then carries it out, which is why the read after it gives 0.
    dinput_key_state_update(*host, wm_keyup, 'A');
    EXPECT_EQ(read_key(a), 128);
    EXPECT_EQ(read_key(a), 0);
    // Held across reads, then let go.
    dinput_key_state_update(*host, wm_keydown, 'A');
    EXPECT_EQ(read_key(a), 128);
    EXPECT_EQ(read_key(a), 128);
    dinput_key_state_update(*host, wm_keyup, 'A');
    EXPECT_EQ(read_key(a), 0);
    // A press again while the release waits cancels it.
    dinput_key_state_update(*host, wm_keydown, 'A');
    dinput_key_state_update(*host, wm_keyup, 'A');
    dinput_key_state_update(*host, wm_keydown, 'A');
    EXPECT_EQ(read_key(a), 128);
    // Had the put-off release survived the second press, the first read would have carried it out
    // and this one would give 0.
    EXPECT_EQ(read_key(a), 128);
    EXPECT_TRUE(state().deferred_releases.empty());
}

TEST_F(DirectInput, AKeyboardReadCopiesAtMostItsBufferAndTheKeys) {
    dinput_scancode_update(*host, uint8_t(macro("DIK_RWIN")), true, 231);
    fill_guest(ctx(), data, 0xEE, 300);
    // The size is far larger than the key table, so the copy must stop at 256 bytes: byte 255 is
    // written and byte 256 keeps its filler.
    method(keyboard, layout(Layout::slot_get_device_state), {0xFFFFFFFF, data});
    EXPECT_EQ(read_u8(ctx(), data + macro("DIK_RWIN")), 128);
    EXPECT_EQ(read_u8(ctx(), data + 255), 0);
    EXPECT_EQ(read_u8(ctx(), data + 256), 0xEE);
    fill_guest(ctx(), data, 0xEE, 300);
    // A buffer smaller than the table gets just its own bytes, 0 to 9 here.
    method(keyboard, layout(Layout::slot_get_device_state), {10, data});
    EXPECT_EQ(read_u8(ctx(), data + 9), 0);
    EXPECT_EQ(read_u8(ctx(), data + 10), 0xEE);
}

TEST_F(DirectInput, ThePathsSetTheirOwnCodes) {
    // Right Shift as a window message is Shift, which is the left key; by scancode it is itself.
    dinput_key_state_update(*host, wm_keydown, macro("VK_SHIFT"));
    dinput_scancode_update(*host, uint8_t(macro("DIK_RSHIFT")), true, 229);
    fill_guest(ctx(), data, 0xEE, 256);
    method(keyboard, layout(Layout::slot_get_device_state), {256, data});
    EXPECT_EQ(read_u8(ctx(), data + macro("DIK_LSHIFT")), 128);
    EXPECT_EQ(read_u8(ctx(), data + macro("DIK_RSHIFT")), 128);
}

// A slot that two held keys set stays down until both are up.
TEST_F(DirectInput, ASlotStaysDownWhileAnythingElseHoldsIt) {
    const uint32_t lshift = macro("DIK_LSHIFT");
    const uint32_t rshift = macro("DIK_RSHIFT");
    const uint32_t vk_shift = macro("VK_SHIFT");
    // Left Shift held, as key events give it: its scancode and its virtual key, both held by
    // the physical key (its SDL scancode).
    constexpr KeyHolder left_key = 225;
    constexpr KeyHolder right_key = 229;
    dinput_scancode_update(*host, uint8_t(lshift), true, left_key);
    dinput_key_state_update(*host, wm_keydown, vk_shift, left_key);
    // Right Shift tapped.
    dinput_scancode_update(*host, uint8_t(rshift), true, right_key);
    dinput_key_state_update(*host, wm_keydown, vk_shift, right_key);
    dinput_scancode_update(*host, uint8_t(rshift), false, right_key);
    dinput_key_state_update(*host, wm_keyup, vk_shift, right_key);
    // A single 128 could come from a press that was latched for one read. The second read rules
    // that out and shows that the left key still holds the slot after the right one has let go.
    EXPECT_EQ(read_key(lshift), 128);
    EXPECT_EQ(read_key(lshift), 128);
    // The reads above covered the whole keyboard, so they already showed the tap of this key and
    // finished its put-off release.
    EXPECT_EQ(read_key(rshift), 0);
    // One physical key holds its slot once, whichever path set it.
    dinput_scancode_update(*host, uint8_t(lshift), false, left_key);
    dinput_key_state_update(*host, wm_keyup, vk_shift, left_key);
    EXPECT_EQ(read_key(lshift), 0);
    // A slot's entry goes away with its last holder, so none is left over to keep a key down
    // later.
    EXPECT_TRUE(state().holders.empty());

    // Right Ctrl alone sets both codes and lets both go.
    constexpr KeyHolder right_ctrl_key = 228;
    // The virtual key for Ctrl maps to the left code, while the scancode path sets the right one,
    // so one physical key holds two slots.
    const uint32_t rctrl = macro("DIK_RCONTROL");
    const uint32_t lctrl = macro("DIK_LCONTROL");
    dinput_scancode_update(*host, uint8_t(rctrl), true, right_ctrl_key);
    dinput_key_state_update(*host, wm_keydown, macro("VK_CONTROL"), right_ctrl_key);
    EXPECT_EQ(read_key(rctrl), 128);
    EXPECT_EQ(read_key(lctrl), 128);
    dinput_scancode_update(*host, uint8_t(rctrl), false, right_ctrl_key);
    dinput_key_state_update(*host, wm_keyup, macro("VK_CONTROL"), right_ctrl_key);
    EXPECT_EQ(read_key(rctrl), 0);
    EXPECT_EQ(read_key(lctrl), 0);

    // The mouse's left button and the gamepad's on slot 256.
    dinput_key_state_update(*host, wm_lbuttondown, 1, holder_mouse);
    dinput_key_state_update(*host, wm_lbuttondown, 1, holder_gamepad);
    // The gamepad lets go of its own hold and the mouse's stays, so both reads below must see the
    // button down.
    dinput_key_state_update(*host, wm_lbuttonup, 0, holder_gamepad);
    EXPECT_EQ(read_mouse().buttons & 0xFF, 128u);
    EXPECT_EQ(read_mouse().buttons & 0xFF, 128u);
    dinput_key_state_update(*host, wm_lbuttonup, 0, holder_mouse);
    EXPECT_EQ(read_mouse().buttons & 0xFF, 0u);
}

TEST_F(DirectInput, OnlyKeyAndButtonMessagesChangeTheState) {
    // A copy, not a reference, since it is compared with the live state at the end.
    const DirectInputState before = state();
    for (uint32_t message :
         {uint32_t(wm_char), uint32_t(wm_mousemove), uint32_t(wm_command), uint32_t(wm_syskeydown)})
        dinput_key_state_update(*host, message, 'A');
    // Keys without a code.
    dinput_key_state_update(*host, wm_keydown, macro("VK_NUMPAD1"));
    dinput_key_state_update(*host, wm_keydown, macro("VK_F13"));
    EXPECT_EQ(state().key_states, before.key_states);
    EXPECT_EQ(state().latches, before.latches);
}

TEST_F(DirectInput, MouseReadsReportCursorMotionAndButtons) {
    host->cursor_pos = {100, 100};
    // The first read has no earlier position to compare with, so it reports no motion wherever the
    // cursor stands, and becomes the starting point for the next.
    MouseRead first = read_mouse();
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    host->cursor_pos = {130, 90};
    MouseRead second = read_mouse();
    EXPECT_EQ(second.x, 30);
    EXPECT_EQ(second.y, -10);
    EXPECT_EQ(second.z, 0);

    // A click between two reads is seen by exactly one; the right button is the second byte.
    dinput_key_state_update(*host, wm_lbuttondown, 1, holder_mouse);
    dinput_key_state_update(*host, wm_lbuttonup, 0, holder_mouse);
    dinput_key_state_update(*host, wm_rbuttondown, 2, holder_mouse);
    // The left button's press and release both came before this read, so it shows once, in the low
    // byte. The right button is still held and stays in the next read.
    EXPECT_EQ(read_mouse().buttons, 0x8080u);
    EXPECT_EQ(read_mouse().buttons, 0x8000u);
}

TEST_F(DirectInput, AShortMouseReadLeavesTheButtonsAndTheirLatches) {
    // Sets the starting position. The 5 and 1 expected below are measured from a cursor at 320,
    // 240.
    read_mouse();
    dinput_key_state_update(*host, wm_lbuttondown, 1, holder_mouse);
    dinput_key_state_update(*host, wm_lbuttonup, 0, holder_mouse);
    host->cursor_pos = {325, 241};
    fill_guest(ctx(), data, 0xEE, 32);
    // Twelve bytes hold the three axes and stop right before the buttons.
    method(mouse, layout(Layout::slot_get_device_state), {12, data});
    EXPECT_EQ(read_u32(ctx(), data), 5u);
    EXPECT_EQ(read_u32(ctx(), data + 4), 1u);
    EXPECT_EQ(read_u32(ctx(), data + 8), 0u);
    EXPECT_EQ(read_u32(ctx(), data + 12), 0xEEEEEEEEu);
    // The latch is still there for a full read.
    EXPECT_EQ(read_mouse().buttons & 0xFF, 128u);
    EXPECT_EQ(read_mouse().buttons & 0xFF, 0u);
}

// A read writes nothing outside the buffer the game gave, and clears at most the largest state.
TEST_F(DirectInput, MouseReadsStayInsideTheirBuffer) {
    host->cursor_pos = {10, 10};
    read_mouse();
    host->cursor_pos = {20, 30};
    struct Case {
        uint32_t size;
        uint32_t untouched_from; // the first byte a read leaves as it was
    };
    // An axis is written when all four of its bytes fit; the bytes of a partial one are cleared.
    // Size 7 gives x = 10 in bytes 0 to 3 and zeros in 4 to 6. The largest size clears 256 bytes
    // and no more.
    const Case cases[] = {{0, 0}, {3, 3}, {4, 4}, {7, 7}, {8, 8}, {16, 16}, {0xFFFFFFFF, 256}};
    for (const Case& c : cases) {
        read_mouse();
        host->cursor_pos = {20, 30};
        // Each read moves this reference to the cursor, so it is set back for every case: 20 - 10
        // gives x = 10 and 30 - 10 gives y = 20.
        state().mouse_last_x = 10; // the same motion for every read
        state().mouse_last_y = 10;
        fill_guest(ctx(), data, 0xEE, 512);
        EXPECT_EQ(method(mouse, layout(Layout::slot_get_device_state), {c.size, data}), 0u);
        for (uint32_t i = 0; i < 512; ++i) {
            uint8_t byte = read_u8(ctx(), data + i);
            if (i >= c.untouched_from)
                ASSERT_EQ(byte, 0xEE) << c.size << " at " << i;
            else if (i == 0)
                EXPECT_EQ(byte, c.size >= 4 ? 10 : 0) << c.size;
            else if (i == 4)
                EXPECT_EQ(byte, c.size >= 8 ? 20 : 0) << c.size;
            else
                EXPECT_EQ(byte, 0) << c.size << " at " << i;
        }
    }
}

TEST_F(DirectInput, Capabilities) {
    struct Case {
        uint32_t object;
        uint32_t type, axes, buttons;
    };
    const Case cases[] = {
        {keyboard, macro("DIDEVTYPE_KEYBOARD"), 0, 256},
        {mouse, macro("DIDEVTYPE_MOUSE"), 2, 2},
        // On the device vtable, but not made by CreateDevice: answered as a keyboard.
        {new_com_object(ctx(), read_u32(ctx(), mouse)), macro("DIDEVTYPE_KEYBOARD"), 0, 256},
    };
    for (const Case& c : cases) {
        fill_guest(ctx(), data, 0xEE, 64);
        // The caller states the record's size in its first word before the call, and the handler
        // fills no more than that.
        write_u32(ctx(), data, layout(Layout::caps_size));
        EXPECT_EQ(method(c.object, layout(Layout::slot_get_capabilities), {data}), 0u);
        EXPECT_EQ(read_u32(ctx(), data + layout(Layout::caps_dw_size)), layout(Layout::caps_size));
        EXPECT_EQ(read_u32(ctx(), data + layout(Layout::caps_flags)), macro("DIDC_ATTACHED"));
        EXPECT_EQ(read_u32(ctx(), data + layout(Layout::caps_dev_type)), c.type);
        EXPECT_EQ(read_u32(ctx(), data + layout(Layout::caps_axes)), c.axes);
        EXPECT_EQ(read_u32(ctx(), data + layout(Layout::caps_buttons)), c.buttons);
        // Offset 40 is the last word of the 44-byte record, which is cleared though it has no
        // value to report; offset 44 is the first word outside it.
        EXPECT_EQ(read_u32(ctx(), data + 40), 0u);
        EXPECT_EQ(read_u32(ctx(), data + 44), 0xEEEEEEEEu);
    }
}

TEST_F(DirectInput, CapabilitiesStayInsideTheirRecord) {
    struct Case {
        uint32_t size;
        uint32_t untouched_from;
    };
    // The size word is never changed, so even size 0 leaves the first four bytes as the caller
    // wrote them. Size 6 clears bytes 4 and 5 but is too short for the flags, and the largest size
    // is cut to the record's 44 bytes.
    const Case cases[] = {{0, 4}, {4, 4}, {6, 6}, {12, 12}, {20, 20}, {44, 44}, {0xFFFFFFFF, 44}};
    for (const Case& c : cases) {
        fill_guest(ctx(), data, 0xEE, 512);
        write_u32(ctx(), data, c.size);
        EXPECT_EQ(method(mouse, layout(Layout::slot_get_capabilities), {data}), 0u);
        EXPECT_EQ(read_u32(ctx(), data), c.size);
        for (uint32_t i = c.untouched_from; i < 512; ++i)
            ASSERT_EQ(read_u8(ctx(), data + i), 0xEE) << c.size << " at " << i;
        const uint32_t fields[] = {4, 8, 12, 16};
        for (uint32_t offset : fields) {
            // Looks at a field only when it fits whole: at size 6 the flags would end at byte 8,
            // so they are skipped.
            if (offset + 4 <= c.untouched_from)
                EXPECT_NE(read_u32(ctx(), data + offset), 0xEEEEEEEEu) << c.size;
        }
        // The low byte of the flags is 1 for an attached device when the size reaches 8, and 0
        // when the field is cut short.
        if (c.untouched_from > 4)
            EXPECT_EQ(read_u8(ctx(), data + 4), c.size >= 8 ? 1 : 0) << c.size;
    }
}

TEST_F(DirectInput, AReadRunsTheHeartbeatOnlyWhenThePumpHasBeenQuiet) {
    events.clear();
    // The time since the last script check grows to 10, 15 and then 16 ms over these steps, and
    // only the last is past the limit. The fake clock moves only when a test moves it, so the
    // boundary is exact.
    fake_now_ns += 10 * ms;
    read_key(0);
    EXPECT_TRUE(events.empty());
    fake_now_ns += 5 * ms; // exactly 15 ms: not more
    read_key(0);
    EXPECT_TRUE(events.empty());
    fake_now_ns += 1 * ms;
    read_key(0);
    EXPECT_EQ(events, (std::vector<std::string>{"run_script", "present_frame", "gamepad_cursor",
                                                "mix_audio_tick"}));
    // The real script runner records its run, so the next read within 15 ms stays quiet.
    host->pump_neighbours.run_script =
        new_host_state("game", host->clock).pump_neighbours.run_script;
    events.clear();
    fake_now_ns += 20 * ms;
    read_mouse();
    EXPECT_EQ(events,
              (std::vector<std::string>{"present_frame", "gamepad_cursor", "mix_audio_tick"}));
    events.clear();
    // Only 10 ms after the run just recorded. Had it not been recorded, the time would still be
    // counted from SetUp and the heartbeat would run again.
    fake_now_ns += 10 * ms;
    read_mouse();
    EXPECT_TRUE(events.empty());
}

TEST_F(DirectInput, AnUnregisteredObjectReadsAsAMouse) {
    // Has the device vtable but no device record, as CreateDevice never made it. GetDeviceState
    // falls back to the mouse here, while GetCapabilities falls back to the keyboard.
    uint32_t stranger = new_com_object(ctx(), read_u32(ctx(), mouse));
    host->cursor_pos = {1, 2};
    method(stranger, layout(Layout::slot_get_device_state), {16, data});
    host->cursor_pos = {4, 2};
    method(stranger, layout(Layout::slot_get_device_state), {16, data});
    // The first read set the starting point at x = 1, so the motion is 4 - 1 = 3.
    EXPECT_EQ(read_u32(ctx(), data), 3u);
}

TEST_F(DirectInput, TheDosMouseDriverReadsEachClickOnce) {
    dinput_key_state_update(*host, wm_rbuttondown, 2, holder_mouse);
    dinput_key_state_update(*host, wm_rbuttonup, 0, holder_mouse);
    // The answer is a bit mask, 1 for left and 2 for right. A finished click is reported once and
    // then cleared, while a held button is reported by each call.
    EXPECT_EQ(mouse_buttons_state(*host), 2u);
    EXPECT_EQ(mouse_buttons_state(*host), 0u);
    dinput_key_state_update(*host, wm_lbuttondown, 1, holder_mouse);
    EXPECT_EQ(mouse_buttons_state(*host), 1u);
    EXPECT_EQ(mouse_buttons_state(*host), 1u);
}

TEST_F(DirectInput, ACursorJumpIsNotMotion) {
    host->cursor_pos = {100, 100};
    read_mouse();
    // Setting the position must also move the reference the next read measures from. Otherwise the
    // jump from 100 to 600 would be added to the 3 of real motion.
    set_cursor_position(ctx(), 600, -40);
    host->cursor_pos.x += 3; // real motion after the jump
    MouseRead after = read_mouse();
    EXPECT_EQ(after.x, 3);
    EXPECT_EQ(after.y, 0);
}

TEST_F(DirectInput, VirtualKeysAgainstTheHeaders) {
    const std::pair<const char*, const char*> named[] = {
        {"VK_BACK", "DIK_BACK"},        {"VK_TAB", "DIK_TAB"},       {"VK_RETURN", "DIK_RETURN"},
        {"VK_ESCAPE", "DIK_ESCAPE"},    {"VK_SPACE", "DIK_SPACE"},   {"VK_SHIFT", "DIK_LSHIFT"},
        {"VK_CONTROL", "DIK_LCONTROL"}, {"VK_MENU", "DIK_LMENU"},    {"VK_PRIOR", "DIK_PRIOR"},
        {"VK_NEXT", "DIK_NEXT"},        {"VK_END", "DIK_END"},       {"VK_HOME", "DIK_HOME"},
        {"VK_LEFT", "DIK_LEFT"},        {"VK_UP", "DIK_UP"},         {"VK_RIGHT", "DIK_RIGHT"},
        {"VK_DOWN", "DIK_DOWN"},        {"VK_INSERT", "DIK_INSERT"}, {"VK_DELETE", "DIK_DELETE"},
    };
    std::map<uint32_t, uint32_t> expected;
    for (auto [vk, dik] : named)
        expected[macro(vk)] = macro(dik);
    // The virtual keys of digits and letters are their ASCII codes, so the character itself serves
    // as the key.
    for (char c = '0'; c <= '9'; ++c)
        expected[uint32_t(c)] = macro(std::string("DIK_") + c);
    for (char c = 'A'; c <= 'Z'; ++c)
        expected[uint32_t(c)] = macro(std::string("DIK_") + c);
    for (int f = 1; f <= 12; ++f)
        expected[macro(fmt::format("VK_F{}", f))] = macro(fmt::format("DIK_F{}", f));
    // Goes through every 16-bit value, not just the listed keys, so an extra mapping or a bad
    // lookup beyond the usual range of virtual keys is caught too.
    for (uint32_t vk = 0; vk < 0x10000; ++vk) {
        auto code = vk_to_dik(vk);
        auto want = expected.find(vk);
        if (want == expected.end())
            EXPECT_FALSE(code.has_value()) << vk;
        else
            EXPECT_EQ(code, std::optional<uint8_t>(uint8_t(want->second))) << vk;
    }
}

TEST_F(DirectInput, WindowMessageNumbersMatchTheHeaders) {
    // The other tests send the host's own constants, so a wrong number would agree with itself
    // there. Here they are compared with the headers.
    const std::pair<const char*, uint32_t> named[] = {
        {"WM_KEYDOWN", wm_keydown},
        {"WM_KEYUP", wm_keyup},
        {"WM_CHAR", wm_char},
        {"WM_MOUSEMOVE", wm_mousemove},
        {"WM_LBUTTONDOWN", wm_lbuttondown},
        {"WM_LBUTTONUP", wm_lbuttonup},
        {"WM_RBUTTONDOWN", wm_rbuttondown},
        {"WM_RBUTTONUP", wm_rbuttonup},
    };
    for (auto [name, value] : named)
        EXPECT_EQ(macro(name), value) << name;
}

} // namespace
} // namespace recomp
