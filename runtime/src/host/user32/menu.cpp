#include "host/user32/menu.h"

namespace recomp {

void open_menu_bar(CpuContext&) {}

} // namespace recomp
