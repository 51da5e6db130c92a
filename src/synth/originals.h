#pragma once
// The four originals: closed formulas computed frame by frame at the output's
// own rate, with no voice graph.

#include <cstddef>
#include <vector>

#include "synth/catalogue.h"
#include "synth/catalogue_types.h"
#include "vocabulary/key_kind.h"

namespace synth {

// Playback-rate factor of an original's release (its buffer is the press, quieter).
inline constexpr double ORIGINAL_UP_PITCH = 1.2;

// Frames of an original's buffer at `rate` Hz.
std::size_t original_length(const Formula& formula, double rate);

// The samples of one original, kind and phase at `rate` Hz.
std::vector<float> render_original(const Formula& formula, KeyKind kind, Phase phase, double rate);

}  // namespace synth
