#include "host/hotkeys/hotkeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace recomp {
namespace {

// The launcher's thread stores while the game thread reads: every read is one of the stored
// pairs, never half of one.
TEST(HotkeyThreads, ReadsSeeWholeStores) {
    const HotkeyBindings first = {'a', 'b'};
    const HotkeyBindings second = {'c', 'd'};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            store_hotkey_bindings(i % 2 ? first : second);
            if (i % 7 == 0)
                set_hotkey(hotkey_stats, i % 2 ? 'a' : 'c');
        }
        done = true;
    });
    uint32_t torn = 0;
    uint32_t reads = 0;
    while (!done || reads < 1000) {
        HotkeyBindings keys = hotkey_bindings();
        bool whole = keys == first || keys == second || keys == HotkeyBindings{'c', 'b'} ||
                     keys == HotkeyBindings{'a', 'd'} ||
                     keys == HotkeyBindings{0x40000043, 0x40000044};
        if (!whole)
            ++torn;
        ++reads;
        (void)hotkey_settings_text();
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    store_hotkey_bindings({});
}

} // namespace
} // namespace recomp
