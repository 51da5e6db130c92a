#pragma once
// The records of the sound catalogue: a switch's recipe numbers, an original's
// formula constants and the kind factors. The values themselves come from
// resources/catalogue.json, written out as constants at build time.

#include <string_view>

namespace synth {

enum class Wave : unsigned char { sine, triangle };

// The plastic tick as the keycap starts to move: a band-passed noise burst.
struct Tick {
  double freq, q, decay, gain;
  bool operator==(const Tick&) const = default;
};

// The keycap bottoming out: a falling tone plus low-passed noise.
struct Body {
  double freq, drop, decay, gain;
  Wave wave;
  double noise, noise_freq;
  bool operator==(const Body&) const = default;
};

// The bottom-out impact: a short band-passed noise burst after `delay`.
struct Bottom {
  double delay, freq, gain;
  bool operator==(const Bottom&) const = default;
};

// The click of a clicky switch; absent unless `present`.
struct Click {
  bool present = false;
  double freq = 0, gain = 0, release = 0;
  bool operator==(const Click&) const = default;
};

// Ringing partials of a plate, housing or spring; none when `partial_count` is 0.
struct Ring {
  int partial_count = 0;
  double partials[2] = {0, 0};
  double decay = 0, gain = 0;
  bool operator==(const Ring&) const = default;
};

struct Profile {
  Tick tick;
  Body body;
  Bottom bottom;
  Click click;
  Ring ring;
  double up;        // the release's level next to the press
  double loudness;  // the levelled peak of a press on a normal key
  bool operator==(const Profile&) const = default;
};

// An original's closed formula: a base tone with noise, or a falling chirp.
struct Formula {
  double freq = 0, duration = 0, tone_decay = 0, noise_decay = 0;
  bool partial = false;  // a 2200 Hz metallic partial
  bool chirp = false;    // a falling sine instead of tone and noise
  bool operator==(const Formula&) const = default;
};

// Factors a key kind applies to body frequencies, body decays and the level.
struct KindFactors {
  double freq, decay, gain;
};

// The range the designer holds one recipe number to; `key` is its path in the
// recipe's JSON form ("body.freq", "ring.partials.0").
struct Limit {
  std::string_view key;
  double min, max;
};

// One entry of the catalogue: a switch (with a profile) or an original.
struct Sound {
  std::string_view id;
  const Profile* profile;  // null for an original
  Formula formula;         // used only when there is no profile
};

}  // namespace synth
