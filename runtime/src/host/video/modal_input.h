#pragma once

// What the in-window interfaces (dialogs, the menu bar, the question box) share about input while
// they hold the window: the cursor, the hotkey hand-off, and the press records that keep the game
// from seeing a release without its press.

#include "host/dialog_box/dialog_view.h"
#include "host/video/video_state.h"

#include <cstdint>
#include <memory>

namespace recomp {

struct CpuContext;

inline constexpr uint8_t mouse_left = 1;
inline constexpr uint8_t mouse_right = 3;
inline constexpr uint8_t pad_south = 0;
inline constexpr uint8_t pad_east = 1;
inline constexpr uint8_t pad_start = 6;
inline constexpr uint8_t pad_up = 11;
inline constexpr uint8_t pad_down = 12;
inline constexpr uint8_t pad_left = 13;
inline constexpr uint8_t pad_right = 14;

// Enter, Space or keypad Enter.
bool is_confirm_key(uint32_t key);
// The gamepad's east or start button.
bool is_pad_back(uint8_t button);

// Shown with relative mouse mode off while an interface is open.
void show_interface_cursor(VideoState& video);

// One of the two keys that belong to the system.
bool is_hotkey_key(uint32_t key);

// The event for the game's input with the video state back in its slot for the call; false when
// there is no window afterwards.
bool hand_to_game(CpuContext& context, std::unique_ptr<VideoState>& video, const SDL_Event& event);

// Presses seen while the interface was up. Only buttons 0 to 31 have a bit; a higher one is never
// recorded, so its release waits for the game like any release of an unseen press.
void hold_key(DialogUiState& state, uint32_t key);
void hold_mouse_button(DialogUiState& state, uint8_t button);
void hold_pad_button(DialogUiState& state, uint8_t button);

// A release whose press was seen drops that record and answers true; any other waits for the
// game in the deferred list.
bool release_key(DialogUiState& state, const SDL_Event& event);
bool release_mouse_button(DialogUiState& state, const SDL_Event& event);
bool release_pad_button(DialogUiState& state, const SDL_Event& event);

void defer_event(DialogUiState& state, const SDL_Event& event);
// Axes 0..5 keep their last motion; higher ones are ignored.
void remember_axis_motion(DialogUiState& state, const SDL_Event& event);

// What every interface does alike: SDL's quit ends the process, a gamepad that arrives is opened,
// one that leaves waits for the game, axis motion is kept. False for any other event.
bool handle_shared_event(VideoState& video, DialogUiState& state, const SDL_Event& event);

// With the video state in its slot: the cursor hidden, the presentation record reset, then the
// deferred events in order and the kept axis motions, axis 0 first, handed to the game's input.
void finish_interface(CpuContext& context, DialogUiState& state);

} // namespace recomp
