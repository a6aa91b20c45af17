#pragma once

#include "cpu/types.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace recomp {

// The MCI and mixer names that the "audio.dll" table forwards to; nullptr for any other name.
HostHandler resolve_audio_dll_import(std::string_view name);

// mciGetErrorStringA(mcierr, text, size).
void mciGetErrorStringA(CpuContext& context);

struct AudioImport {
    std::string_view name;
    HostHandler handler;
    uint32_t arg_words;
};

// Every MCI and mixer function this module offers, mciGetErrorStringA included.
std::span<const AudioImport> audio_dll_imports();

} // namespace recomp
