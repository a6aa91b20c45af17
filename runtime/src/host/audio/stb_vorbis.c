/* The Ogg Vorbis decoder, compiled from the system's libstb-dev package; every other file
   includes it with STB_VORBIS_HEADER_ONLY. */
#include <stb/stb_vorbis.h>
