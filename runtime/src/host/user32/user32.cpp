#include "host/user32/user32.h"

namespace recomp {

// No user32 function is offered yet.
HostHandler match_user32_import(std::string_view) {
    return nullptr;
}

} // namespace recomp
