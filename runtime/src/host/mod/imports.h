#pragma once

#include "cpu/context.h"
#include "cpu/types.h"

#include <cstdint>
#include <string_view>

namespace recomp {

// Appends a thunk (a handler of nullptr makes one that stops the game when called) and answers
// its guest address, 0xF0000000 + its index.
uint32_t add_import_thunk(CpuContext& context, std::string_view name, HostHandler handler);

// Finds the handler of an imported function. The DLL name must be lower case already; the
// function name is the imported name, or "#" and the ordinal in decimal. nullptr when the system
// doesn't offer the function, which only matters once the game calls it.
HostHandler resolve_import(std::string_view dll, std::string_view function);

// The resolver the import binding uses, so that tests can put in one of their own.
using ImportResolver = HostHandler (*)(std::string_view dll, std::string_view function);

// A resolver that knows no names: every import comes out without a handler.
HostHandler resolve_no_import(std::string_view dll, std::string_view function);

// The per-DLL name tables that resolve_import consults, each given by the module that emulates the
// DLL. Names are compared byte for byte over their whole length; nullptr for a name not held.
HostHandler match_kernel32_import(std::string_view name);
HostHandler match_advapi32_import(std::string_view name);
HostHandler match_winmm_import(std::string_view name);
HostHandler match_msvfw32_import(std::string_view name);
HostHandler match_comctl32_import(std::string_view name);
HostHandler match_dplayx_import(std::string_view name);
HostHandler match_audio_dll_import(std::string_view name);
HostHandler match_user32_import(std::string_view name);
HostHandler match_gdi32_import(std::string_view name);
HostHandler match_ddraw_import(std::string_view name);
HostHandler glide_export(std::string_view name);

} // namespace recomp
