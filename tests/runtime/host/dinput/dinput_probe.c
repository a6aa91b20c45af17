/* Layouts of DirectInput's records and vtables, as the mingw-w64 headers give them for 32-bit
   Windows. Compiled, never run: the values are read from the object. */
#define DIRECTINPUT_VERSION 0x0500
#include <dinput.h>
#include <stddef.h>
#include <windows.h>

#define VALUE(name, expression) (unsigned int)(expression),

unsigned int layout_values[] = {
#include "dinput_fields.def"
};
