#include "host/midi/synth.h"

// The SoundFont bank, assembled into read-only data from the file the build names.
#ifdef _WIN32
#define BANK_SECTION ".section .rdata,\"dr\"\n"
#else
#define BANK_SECTION ".section .rodata\n"
#endif

asm(BANK_SECTION ".balign 16\n"
                 ".globl recomp_sound_bank_begin\n"
                 "recomp_sound_bank_begin:\n"
                 ".incbin \"" SOUND_BANK_FILE "\"\n"
                 ".globl recomp_sound_bank_end\n"
                 "recomp_sound_bank_end:\n"
                 ".text\n");

extern "C" const uint8_t recomp_sound_bank_begin[];
extern "C" const uint8_t recomp_sound_bank_end[];

namespace recomp {

std::span<const uint8_t> embedded_bank_image() {
    return {recomp_sound_bank_begin, recomp_sound_bank_end};
}

} // namespace recomp
