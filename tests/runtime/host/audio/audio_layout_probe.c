/* Layouts and numbers of DirectSound, MCI and the mixer, as the mingw-w64 headers give them for
   32-bit Windows. Compiled, never run: the values are read from the object. */
#define CINTERFACE
#include <stddef.h>
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#define VALUE(name, expression) (unsigned int)(expression),

unsigned int layout_values[] = {
#include "audio_layout_fields.def"
};
