#pragma once
// The one-period tables the browser engines play oscillators from (Chromium
// and WebKitGTK share the design): 4096 samples a period at rates up to
// 88.2 kHz, 36 pitch ranges three to an octave, each keeping the partials
// that stay below Nyquist in its range, all scaled by the peak of the
// full-band table. A sine is the same table in every range used here.

#include <cstddef>

#include "synth/catalogue_types.h"

namespace synth {

inline constexpr std::size_t WAVE_TABLE_SIZE = 4096;

// The two tables a fundamental of `freq` Hz reads at `rate` Hz (`fewer` with
// the fewer partials) and the share of `fewer` in the blend.
struct WaveTablePair {
  const float* more;
  const float* fewer;
  float blend;
};

WaveTablePair wave_tables(Wave wave, float freq, double rate);

}  // namespace synth
