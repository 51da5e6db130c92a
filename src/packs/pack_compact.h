#pragma once
// A pack's clips cut down to what its keys play: a single-file pack's
// recording often holds long silences and takes nobody uses between the
// stretches its keys name, and the tray holds the selected pack's clips all
// day.

#include "packs/pack.h"

// Keeps of each clip only the frames some slice plays (overlapping slices
// share them) and moves every slice to its new place. A clip its slices
// (nearly) fill is left as it is.
void compact_clips(Pack& pack);
