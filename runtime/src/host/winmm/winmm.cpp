/*
 * Maps the names a guest imports from winmm to host handlers through one constant table, searched
 * row by row. The MIDI rows point straight at their handlers, while the two timer rows go through
 * small adapters that run the timer function and then finish the guest call with its result.
 */
#include "host/winmm/winmm.h"

#include "host/midi/midi.h"
#include "host/mod/handler.h"
#include "host/timers/timers.h"

namespace recomp {

namespace {

// The timer functions read their own arguments from the guest stack.
void time_set_event(CpuContext& context) {
    // The timer is added first, as an argument of this call, so its parameters are read before
    // stdcall_return ends the guest call.
    stdcall_return(context, 5, add_multimedia_timer(context));
}

void time_kill_event(CpuContext& context) {
    stdcall_return(context, 1, remove_multimedia_timer(context));
}

struct Entry {
    std::string_view name;
    HostHandler handler;
};

constexpr Entry table[] = {
    {"midiOutGetDevCapsA", midiOutGetDevCapsA},
    {"midiOutGetNumDevs", midiOutGetNumDevs},
    {"midiStreamOpen", midiStreamOpen},
    {"midiStreamProperty", midiStreamProperty},
    {"midiStreamOut", midiStreamOut},
    {"midiStreamRestart", midiStreamRestart},
    {"midiStreamPause", midiStreamPause},
    {"midiStreamStop", midiStreamStop},
    {"midiStreamClose", midiStreamClose},
    {"midiOutGetVolume", midiOutGetVolume},
    {"midiOutPrepareHeader", midiOutPrepareHeader},
    {"midiOutUnprepareHeader", midiOutUnprepareHeader},
    {"midiOutReset", midiOutReset},
    {"midiOutSetVolume", midiOutSetVolume},
    {"timeSetEvent", time_set_event},
    {"timeKillEvent", time_kill_event},
};

} // namespace

HostHandler match_winmm_import(std::string_view name) {
    for (const auto& row : table) {
        // The match is exact, letter case included.
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

} // namespace recomp
