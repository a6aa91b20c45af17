#include "host/glide/glide.h"

namespace recomp {

// No Glide function is offered yet.
HostHandler glide_export(std::string_view) {
    return nullptr;
}

} // namespace recomp
