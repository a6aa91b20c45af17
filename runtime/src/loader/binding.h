#pragma once

#include "cpu/context.h"
#include "host/mod/imports.h"
#include "pe/guest_image.h"

#include <span>

// Fills every import slot of the loaded images: with the export of another loaded module when
// one has it, else with an import thunk (one per distinct function) whose handler the resolver
// gives, or none, which only matters if the game calls it.
namespace recomp {

// The images must already lie in guest memory: the slots are written there.
void bind_imports(CpuContext& context, std::span<LoadedModule const> modules,
                  ImportResolver resolver = resolve_import);

// When RECOMP_IMPORTS names a file, writes to it the names of the thunks without a handler, one a
// line (no line feed after the last). Failures are ignored.
void write_missing_imports(CpuContext const& context);

} // namespace recomp
