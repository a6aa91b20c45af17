#pragma once

namespace recomp {

// The Glide state; closed at start.
struct GlideState {};

} // namespace recomp
