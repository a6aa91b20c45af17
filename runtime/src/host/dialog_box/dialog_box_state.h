#pragma once

#include "host/script/script_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recomp {

enum class ButtonType : uint8_t { Push, Check, Radio, Frame };

// A button's kind; `own` means a click changes the button's state by itself (the automatic
// styles), and matters for check and radio buttons only.
struct ButtonKind {
    ButtonType type = ButtonType::Push;
    bool own = false;
    bool operator==(const ButtonKind&) const = default;
};

enum class ControlType : uint8_t { Button, Words, Picture, Edit, List, Slider, Other };

struct ControlKind {
    ControlType type = ControlType::Other;
    ButtonKind button; // for ControlType::Button only
    bool operator==(const ControlKind&) const = default;
};

struct ListItem {
    std::string text;
    uint32_t data = 0;
};

// One control of an open dialog, made from its template item.
struct DialogControl {
    std::optional<uint64_t> selection; // a list's selected line
    std::string text;
    std::vector<ListItem> items;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t handle = 0;
    uint32_t id = 0;
    uint32_t style = 0;
    int32_t slider_min = 0;
    int32_t slider_max = 100;
    int32_t slider_pos = 0;
    ControlKind kind;
    bool checked = false;
    bool disabled = false;
    bool hidden = false;
};

// One entry of HostState::open_dialogs, newest last.
struct OpenDialog {
    std::string title;
    std::vector<DialogControl> controls;
    std::vector<DialogAction> actions;
    bool ended = false;
    int32_t result = 0;
    uint32_t handle = 0;
    uint32_t procedure = 0;
};

} // namespace recomp
