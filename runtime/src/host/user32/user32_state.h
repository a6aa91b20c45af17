#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recomp {

struct CpuContext;
struct HostState;
struct VideoState;
struct DialogView;
struct DialogUiState;
struct DialogUiEvent;
struct MenuItem;

// One entry of the message ring (HostState::message_queue). The hwnd is not kept: every message
// belongs to the one main window.
struct GuestMessage {
    uint32_t message = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
};

// One SetTimer timer. Period and due instant are nanoseconds on the HostState clock.
struct WindowTimer {
    uint64_t period_ns = 0;
    uint64_t due_ns = 0;
    uint32_t hwnd = 0;
    uint32_t id = 0;
    uint32_t procedure = 0; // guest address, 0 for none
};

// The services the message pump runs before it looks at the ring, each given by the module that
// owns it. The modules not built yet stand as their least forms; tests put in recorders.
struct PumpNeighbours {
    void (*run_script)(CpuContext& context) = nullptr;
    void (*present_frame)(CpuContext& context) = nullptr;
    void (*gamepad_cursor)(CpuContext& context) = nullptr;
    void (*mix_audio_tick)(CpuContext& context) = nullptr;
    void (*open_menu_bar)(CpuContext& context) = nullptr;
    // The game window with the profile's title and 64 x 64 RGBA icon; none in headless runs.
    std::unique_ptr<VideoState> (*open_video)(std::string_view title,
                                              std::span<const uint8_t> icon) = nullptr;
    // The in-window dialog: one pass of the player's input, the picture of a scripted dialog,
    // and the hand-back of input once the dialog ends. Run only with a window.
    // They take the CPU context because the input they hand on reaches the game's input handling.
    std::vector<DialogUiEvent> (*run_dialog_ui)(CpuContext& context, const DialogView& view,
                                                DialogUiState& state) = nullptr;
    void (*save_dialog_picture)(CpuContext& context, const DialogView& view,
                                std::string_view name) = nullptr;
    void (*end_dialog_ui)(CpuContext& context, DialogUiState& state) = nullptr;
    // The in-window menu bar: (chosen, command id); its picture in scripted runs.
    std::pair<bool, int32_t> (*run_window_menu)(CpuContext& context,
                                                std::span<const MenuItem> items) = nullptr;
    void (*save_menu_picture)(CpuContext& context, std::span<const MenuItem> items) = nullptr;
};

// One item of a guest menu. A popup has id 0 and its items in `submenu`; the in-window menu's
// added "Quit" has id -1.
struct MenuItem {
    std::string text;          // the label before the first tab, every '&' removed
    std::string shortcut_text; // after the first tab, unchanged
    std::vector<MenuItem> submenu;
    int32_t id = 0;
    bool separator = false;
    bool greyed = false;
    bool ticked = false;
};

struct AcceleratorEntry {
    uint16_t flags = 0;
    uint16_t key = 0; // virtual-key code
    uint16_t command = 0;
};

// Menus by handle and the one accelerator table; all empty at start.
struct User32State {
    std::map<uint32_t, std::vector<MenuItem>> menus;
    // Replaced whole by each LoadAcceleratorsA that finds its table; handles are not told apart.
    std::vector<AcceleratorEntry> accelerators;
};

} // namespace recomp
