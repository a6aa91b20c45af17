/*
 * Turns the names in a guest image's imports into host code the guest can call. resolve_import
 * picks one table by DLL name and lets it look up the function, while add_import_thunk gives a
 * handler, or the lack of one, a guest address. The two share no state: the thunk list lives in
 * the CpuContext and the tables are constant.
 */
#include "host/mod/imports.h"

#include "host/ddraw/ddraw.h"
#include "host/dinput/dinput.h"
#include "host/dsound/dsound.h"

#include <string>

namespace recomp {

uint32_t add_import_thunk(CpuContext& context, std::string_view name, HostHandler handler) {
    // Read before the append, so the first thunk sits at thunk_base itself and the third at
    // thunk_base + 2. Removing or reordering entries would make addresses already handed out mean
    // other handlers.
    uint32_t index = static_cast<uint32_t>(context.imports.size());
    context.imports.push_back(ImportThunk{std::string(name), handler});
    return thunk_base + index;
}

HostHandler resolve_no_import(std::string_view, std::string_view) {
    return nullptr;
}

HostHandler resolve_import(std::string_view dll, std::string_view function) {
    using Matcher = HostHandler (*)(std::string_view);
    struct Table {
        std::string_view dll;
        Matcher match;
    };
    static constexpr Table tables[] = {
        {"kernel32.dll", match_kernel32_import},
        {"advapi32.dll", match_advapi32_import},
        {"winmm.dll", match_winmm_import},
        {"msvfw32.dll", match_msvfw32_import},
        {"comctl32.dll", match_comctl32_import},
        {"dplayx.dll", match_dplayx_import},
        {"audio.dll", match_audio_dll_import},
        {"user32.dll", match_user32_import},
        {"gdi32.dll", match_gdi32_import},
        {"dinput.dll",
         [](std::string_view name) -> HostHandler {
             return name == "DirectInputCreateA" ? DirectInputCreateA : nullptr;
         }},
        {"ddraw.dll",
         [](std::string_view name) -> HostHandler {
             // These two names are settled before match_ddraw_import is asked.
             if (name == "DirectDrawCreate")
                 return DirectDrawCreate;
             if (name == "DirectDrawCreateClipper")
                 return DirectDrawCreateClipper;
             return match_ddraw_import(name);
         }},
        {"dsound.dll",
         [](std::string_view name) -> HostHandler {
             return name == "DirectSoundCreate" ? DirectSoundCreate : nullptr;
         }},
        {"glide2x.dll", glide_export},
    };
    for (const Table& table : tables) {
        // The first row with this DLL name decides: a nullptr from its matcher is the final
        // answer.
        if (table.dll == dll)
            return table.match(function);
    }
    return nullptr;
}

} // namespace recomp
