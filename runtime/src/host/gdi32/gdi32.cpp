#include "host/gdi32/gdi32.h"

namespace recomp {

// No gdi32 function is offered yet.
HostHandler match_gdi32_import(std::string_view) {
    return nullptr;
}

} // namespace recomp
