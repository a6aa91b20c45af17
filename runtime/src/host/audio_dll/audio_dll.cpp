/*
 * Resolves import names through the sound module first, then adds mciGetErrorStringA; other names
 * give null.
 */
#include "host/audio_dll/audio_dll.h"

#include "host/audio/audio.h"

namespace recomp {

HostHandler match_audio_dll_import(std::string_view name) {
    if (HostHandler handler = resolve_audio_dll_import(name))
        return handler;
    if (name == "mciGetErrorStringA")
        return mciGetErrorStringA;
    return nullptr;
}

} // namespace recomp
