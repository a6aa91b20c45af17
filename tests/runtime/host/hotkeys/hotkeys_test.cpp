/*
 * Checks how the two hotkeys, stats first and fullscreen second, are stored, read from setting
 * lines, named and written back as text. The tests change the pair with store_hotkey_bindings,
 * parse_hotkey_setting or set_hotkey and read it with hotkey_bindings, so each call sees what the
 * earlier ones left behind. Binding a key that the other action holds exchanges the two keys, and
 * 0 stands for no key.
 */
#include "host/hotkeys/hotkeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace recomp {
namespace {

// SDL builds the keycode of a key without a character as 0x40000000 plus its scancode: F10 is
// scancode 67, or 0x43.
constexpr uint32_t f10 = 0x40000043;
constexpr uint32_t f11 = 0x40000044;
constexpr uint32_t f12 = 0x40000045;

// The bindings are process-wide: every test starts from the defaults.
class Hotkeys : public ::testing::Test {
protected:
    // An empty list brings F10 and F11 back, whatever was stored before.
    void SetUp() override { store_hotkey_bindings({}); }
    void TearDown() override { store_hotkey_bindings({}); }
};

TEST_F(Hotkeys, DefaultsUntilTwoKeysAreStored) {
    EXPECT_EQ(hotkey_bindings(), (HotkeyBindings{f10, f11}));
    const std::vector<uint32_t> three = {1, 2, 3};
    // Three entries are not a pair, so none of them shows up in the bindings.
    store_hotkey_bindings(three);
    EXPECT_EQ(hotkey_bindings(), (HotkeyBindings{f10, f11}));
    const std::vector<uint32_t> two = {'q', 0};
    store_hotkey_bindings(two);
    EXPECT_EQ(hotkey_bindings(), (HotkeyBindings{'q', 0}));
}

TEST_F(Hotkeys, SettingLines) {
    struct Case {
        const char* name;
        const char* value;
        // What parse_hotkey_setting returns: whether the name starts with "hotkey.", not whether
        // the value was taken. "f13" gives true and still leaves both keys as they were.
        bool ours;
        HotkeyBindings after;
    };
    // Values are trimmed and letter case is ignored, except that the prefix must be a small "0x".
    // Zero cannot be written as "0x0"; only "none" or an empty value unbinds. "0xFFFFFFFF" is the
    // largest key, and one more no longer fits in 32 bits and is refused.
    const Case cases[] = {
        {"hotkey.stats", "F11", true, {f11, f10}}, // takes fullscreen's key, which gets F10
        {"hotkey.fullscreen", "NONE", true, {f10, 0}},
        {"hotkey.fullscreen", "", true, {f10, 0}},
        {"hotkey.stats", "  nOnE\t", true, {0, f11}},
        {"hotkey.stats", "f13", true, {f10, f11}},
        {"hotkey.stats", "F0", true, {f10, f11}},
        {"hotkey.stats", "0x", true, {f10, f11}},
        {"hotkey.stats", "0X41", true, {f10, f11}},
        {"hotkey.stats", "ab", true, {f10, f11}},
        {"hotkey.stats", "Q", true, {'q', f11}},
        {"hotkey.stats", " q ", true, {'q', f11}},
        {"hotkey.stats", "7", true, {'7', f11}},
        {"hotkey.stats", "F", true, {'f', f11}},
        {"hotkey.stats", "f5", true, {0x4000003E, f11}},
        {"hotkey.stats", "F+5", true, {0x4000003E, f11}},
        {"hotkey.stats", "+F5", true, {f10, f11}},
        {"hotkey.stats", "0x40000045", true, {f12, f11}},
        {"hotkey.stats", "0x+41", true, {0x41, f11}},
        {"hotkey.stats", "0xAbC", true, {0xABC, f11}},
        {"hotkey.stats", "0x0", true, {f10, f11}},
        {"hotkey.stats", "0x100000000", true, {f10, f11}},
        {"hotkey.stats", "0xFFFFFFFF", true, {0xFFFFFFFF, f11}},
        {"hotkey.stats", "0xg1", true, {f10, f11}},
        {"hotkey.stats", "!", true, {f10, f11}},
        {"hotkey.other", "x", true, {f10, f11}},
        {"hotkey.", "x", true, {f10, f11}},
        {"hotkeys.stats", "x", false, {f10, f11}},
        {"Hotkey.stats", "x", false, {f10, f11}},
        {"hotkey.stats ", "x", true, {f10, f11}},
    };
    for (const Case& c : cases) {
        // Each row starts from the defaults, since `after` also states the key that the row does
        // not touch.
        store_hotkey_bindings({});
        EXPECT_EQ(parse_hotkey_setting(c.name, c.value), c.ours) << c.name << "=" << c.value;
        EXPECT_EQ(hotkey_bindings(), c.after) << c.name << "=" << c.value;
    }
}

TEST_F(Hotkeys, ALineThatUnbindsLeavesTheOtherKeyAlone) {
    parse_hotkey_setting("hotkey.stats", "none");
    // F11 is fullscreen's already; binding 0 never swaps.
    parse_hotkey_setting("hotkey.fullscreen", "none");
    EXPECT_EQ(hotkey_bindings(), (HotkeyBindings{0, 0}));
    parse_hotkey_setting("hotkey.fullscreen", "F10");
    EXPECT_EQ(hotkey_bindings(), (HotkeyBindings{0, f10}));
}

TEST_F(Hotkeys, RebindingSwapsInsteadOfDoubling) {
    // Stats holds F10, so it receives fullscreen's old F11 in exchange.
    set_hotkey(hotkey_fullscreen, f10);
    EXPECT_EQ(hotkey_bindings(), (HotkeyBindings{f11, f10}));
    set_hotkey(hotkey_fullscreen, f10); // its own key again: nothing moves
    EXPECT_EQ(hotkey_bindings(), (HotkeyBindings{f11, f10}));
    // Nobody holds 'a', so nothing is exchanged and F11 is simply given up.
    set_hotkey(hotkey_stats, 'a');
    EXPECT_EQ(hotkey_bindings(), (HotkeyBindings{'a', f10}));
}

TEST_F(Hotkeys, KeyNames) {
    struct Case {
        uint32_t key;
        const char* name;
    };
    // SDL's letter keycodes are the small letters, so 'a' is shown as "A" while 65, the capital's
    // code, falls back to hexadecimal. 0x40000039 and 0x40000046 lie just outside the run from F1
    // to F12.
    const Case cases[] = {
        {0, "none"},
        {0x4000003A, "F1"},
        {f12, "F12"},
        {'a', "A"},
        {'z', "Z"},
        {'0', "0"},
        {'9', "9"},
        {65, "0x41"},
        {0x7F, "0x7f"},
        {0x40000046, "0x40000046"},
        {0x40000039, "0x40000039"},
        {0xFFFFFFFF, "0xffffffff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hotkey_key_name(c.key), c.name) << c.key;
}

TEST_F(Hotkeys, NamesReadBackAsTheSameKey) {
    std::vector<uint32_t> keys = {0x40000046, 65, 0x7F};
    for (uint32_t k = 'a'; k <= 'z'; ++k)
        keys.push_back(k);
    for (uint32_t k = '0'; k <= '9'; ++k)
        keys.push_back(k);
    for (uint32_t k = 0x4000003A; k <= f12; ++k)
        keys.push_back(k);
    for (uint32_t key : keys) {
        store_hotkey_bindings({});
        // Bound to fullscreen so that F10 never collides with the stats default.
        ASSERT_TRUE(parse_hotkey_setting("hotkey.fullscreen", hotkey_key_name(key)));
        // Only the fullscreen slot is compared, because binding F10 also moves stats to F11.
        EXPECT_EQ(hotkey_bindings()[hotkey_fullscreen], key) << hotkey_key_name(key);
    }
}

TEST_F(Hotkeys, SettingsText) {
    EXPECT_EQ(hotkey_settings_text(), "hotkey.stats=F10\nhotkey.fullscreen=F11\n");
    // This moves fullscreen to F10 for a moment; the next line then clears it.
    parse_hotkey_setting("hotkey.stats", "F11");
    parse_hotkey_setting("hotkey.fullscreen", "none");
    EXPECT_EQ(hotkey_settings_text(), "hotkey.stats=F11\nhotkey.fullscreen=none\n");
    // The text reads back as the same bindings.
    HotkeyBindings before = hotkey_bindings();
    std::string text = hotkey_settings_text();
    store_hotkey_bindings({});
    // Every line has to end in a newline: with none found, `end + 1` would wrap to 0 and the loop
    // would start over.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        std::size_t equals = line.find('=');
        EXPECT_TRUE(parse_hotkey_setting(line.substr(0, equals), line.substr(equals + 1)));
        at = end + 1;
    }
    EXPECT_EQ(hotkey_bindings(), before);
}

TEST_F(Hotkeys, ShownNamesWithoutSdl) {
    // Keys with a short name never ask SDL.
    EXPECT_EQ(sdl_key_name(0), "None");
    EXPECT_EQ(sdl_key_name(f10), "F10");
    EXPECT_EQ(sdl_key_name('q'), "Q");
}

} // namespace
} // namespace recomp
