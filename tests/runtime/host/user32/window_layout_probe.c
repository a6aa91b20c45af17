/* Layouts and numbers of the window and GDI functions, as the mingw-w64 headers give them for
   32-bit Windows. Compiled, never run: the values are read from the object. */
#include <stddef.h>
#include <windows.h>

#define VALUE(name, expression) (unsigned int)(expression),

unsigned int layout_values[] = {
#include "window_layout_fields.def"
};
