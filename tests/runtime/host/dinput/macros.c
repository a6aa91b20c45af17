/* Every macro the Windows and DirectInput headers define, dumped with -E -dM. */
#define DIRECTINPUT_VERSION 0x0500
#include <dinput.h>
#include <windows.h>
