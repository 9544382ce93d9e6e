// Compiled with core's include folder only: the movie maker sits above core, so this must not compile.
#include "moviemaker/playback.h"
