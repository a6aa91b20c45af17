#pragma once

namespace recomp {

struct CpuContext;

// Shows the main window's menu as the in-window menu bar and runs it until the player chooses or
// leaves. The game's menus are not read yet, so there is no menu to show and it returns at once.
void open_menu_bar(CpuContext& context);

} // namespace recomp
