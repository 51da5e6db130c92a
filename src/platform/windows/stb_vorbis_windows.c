// stb_vorbis's implementation, compiled once for the Windows decoder (Windows
// has no Vorbis decoder of its own). Debian's libstb-dev ships the whole
// stb_vorbis.c as this header. Memory only: no stdio, no push API.
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>
