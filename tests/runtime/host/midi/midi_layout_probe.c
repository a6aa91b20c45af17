/* The MIDI stream records and numbers as the mingw-w64 headers give them for 32-bit Windows.
   Compiled, never run: the values are read from the object. */
#include <stddef.h>
#include <windows.h>
#include <mmsystem.h>

unsigned int layout_values[] = {
    offsetof(MIDIHDR, lpData), offsetof(MIDIHDR, dwBytesRecorded), offsetof(MIDIHDR, dwFlags),
    offsetof(MIDIHDR, dwOffset), offsetof(MIDIEVENT, dwDeltaTime), offsetof(MIDIEVENT, dwEvent),
    offsetof(MIDIEVENT, dwParms), sizeof(MIDIOUTCAPSA), offsetof(MIDIOUTCAPSA, szPname),
    offsetof(MIDIOUTCAPSA, wTechnology), offsetof(MIDIOUTCAPSA, wVoices),
    offsetof(MIDIOUTCAPSA, wNotes), offsetof(MIDIOUTCAPSA, wChannelMask),
    offsetof(MIDIOUTCAPSA, dwSupport), MOD_SWSYNTH, MIDICAPS_VOLUME | MIDICAPS_LRVOLUME | MIDICAPS_STREAM,
    MOM_DONE, MOM_POSITIONCB, MEVT_F_CALLBACK, MEVT_F_LONG, MEVT_TEMPO, MEVT_NOP, MHDR_DONE,
    MHDR_PREPARED, MHDR_INQUEUE, MHDR_ISSTRM, CALLBACK_WINDOW, CALLBACK_FUNCTION,
    MIDIPROP_SET, MIDIPROP_TIMEDIV, MIDIPROP_TEMPO, MIDIERR_STILLPLAYING, MMSYSERR_ALLOCATED,
    MMSYSERR_INVALHANDLE,
};
