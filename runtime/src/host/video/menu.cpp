#include "host/video/menu.h"

#include "host/mod/handler.h"

namespace recomp {

std::pair<bool, int32_t> run_window_menu(HostState&, std::span<const MenuItem>) {
    missing_service("the in-window menu bar");
}

void save_menu_picture(HostState&, std::span<const MenuItem>) {}

} // namespace recomp
