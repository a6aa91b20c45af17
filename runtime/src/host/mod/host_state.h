#pragma once

#include "host/audio/audio_state.h"
#include "host/ddraw/ddraw_state.h"
#include "host/dialog_box/dialog_box_state.h"
#include "host/dinput/dinput_state.h"
#include "host/dos/dos_state.h"
#include "host/glide/glide_state.h"
#include "host/input/input_state.h"
#include "host/kernel32/kernel32_state.h"
#include "host/pc/pc_state.h"
#include "host/registry/registry_state.h"
#include "host/script/script_state.h"
#include "host/timers/timers_state.h"
#include "host/user32/user32_state.h"
#include "host/vga/vga_state.h"
#include "host/video/video_state.h"
#include "pe/guest_image.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace recomp {

struct CpuContext;
struct CdTrackEntry; // "loader/profile.h"

// One game image loaded at start; its base is its module handle.
struct HostModule {
    std::string name;
    std::vector<GuestExport> exports;
    uint32_t base = 0;
    uint32_t entry_point = 0;
    bool initialised = false;
};

// The monotonic clock and the sleep of the host services, in nanoseconds from an arbitrary
// epoch. Tests put in their own so that the clock's answers and the accounted sleeps are exact.
struct HostClock {
    uint64_t (*now_ns)() = nullptr;
    void (*sleep_ns)(uint64_t nanoseconds) = nullptr;
};

// The system's own monotonic clock and sleep.
HostClock system_host_clock();

inline constexpr uint32_t initial_heap_next = 0x20000000;
inline constexpr uint32_t initial_virtual_alloc_next = 0x60000000;
inline constexpr uint32_t initial_next_handle = 0x100;

// The state of every host module for the running game; one per process, touched only by the game
// thread. Each region belongs to the module named in its header.
struct HostState {
    // Tested inline by every guest access whose address lies in the VGA window, so it sits here
    // rather than in the VGA region: one load from CpuContext::host reaches it.
    bool planar = false;

    AudioState audio;
    std::filesystem::path game_folder;
    std::vector<HostModule> modules;
    std::vector<uint32_t> tls_slots;
    std::deque<GuestMessage> message_queue;
    std::vector<WindowTimer> window_timers; // in the order they were set
    DirectDrawState ddraw;
    ScriptState script;
    std::vector<std::string> switched_off_mods;
    RegistryState registry;
    User32State user32;                   // accelerator tables, menus
    std::vector<OpenDialog> open_dialogs; // newest last
    InputState input;
    DirectInputState dinput;
    TimerState timers;
    DosState dos;
    PcHardware pc;
    VgaState vga;
    std::unique_ptr<VideoState> video;
    std::optional<GlideState> glide; // none until the first grSstWinOpen
    DosMouse dos_mouse;
    uint64_t start_instant_ns = 0;
    GamepadPointer gamepad_pointer;
    std::optional<FramePacing> frame_pacing; // the game-rate limiter's period and deadline
    bool frame_paced = false;                // set by pace_frame; the limiter then skips its sleep
    std::unordered_map<uint32_t, std::vector<uint32_t>> heap_free_lists;
    std::unordered_map<uint32_t, GuestFile> handles;
    std::unordered_map<uint32_t, FileSearch> file_searches;

    // Views of data that lives for the whole run (the profile and the start arguments).
    std::string_view title;
    std::string_view stored_command_line;
    std::span<const uint8_t> window_icon;
    std::span<const CdTrackEntry> cd_tracks;
    std::string_view cd_volume_label;

    CursorPosition cursor_pos;
    uint32_t last_tick = 0;
    uint32_t tick_repeats = 0;
    ScreenSize screen_size;
    double slept_seconds = 0.0;
    double presenting_seconds = 0.0;
    uint32_t last_error = 0;
    uint32_t heap_next = initial_heap_next;
    uint32_t virtual_alloc_next = initial_virtual_alloc_next;
    uint32_t next_handle = initial_next_handle;
    uint32_t ansi_command_line_address = 0;
    uint32_t wide_command_line_address = 0;
    uint32_t environment_address = 0;
    uint32_t wide_environment_address = 0;

    // The one guest window (0 until the first CreateWindowExA) and the in-window menu's flags.
    uint32_t main_window = 0;
    uint32_t window_procedure = 0;
    uint32_t main_menu = 0;
    bool window_shown = false;
    bool menu_open_pending = false;
    bool menu_command_chosen = false;
    bool menu_requested = false;
    PumpNeighbours pump_neighbours;

    HostClock clock = system_host_clock();
};

// Every region in its start state; reads the monotonic clock for the instants it keeps.
// Reads no environment variable itself (the script region does).
HostState new_host_state(std::filesystem::path game_folder, HostClock clock = system_host_clock());

// The next guest handle: every kind of handle takes its number here, so that no two collide.
// The first is 0x104.
uint32_t take_handle(HostState& host);

// The guest's millisecond clock (GetTickCount). Nine and more identical answers in a row sleep
// 200 microseconds each, which hands the processor back to a game that busy-waits on the clock.
uint32_t tick_count_ms(CpuContext& context);

// Sleeps for the duration and adds the time actually spent to slept_seconds.
void sleep_ms(CpuContext& context, std::chrono::nanoseconds duration);

// The same accounting for host sleeps that have only the HostState at hand.
void accounted_sleep(HostState& host, std::chrono::nanoseconds duration);

// The guest command line: RECOMP_COMMAND when it is set and valid UTF-8, else the stored one.
std::string command_line(CpuContext& context);

} // namespace recomp
