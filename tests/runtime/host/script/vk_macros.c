/* Preprocessed with -dM: the virtual-key codes that "type" must use. */
#include <windows.h>
