/*
 * Builds band-limited triangle tables on first use and picks the two neighbours to blend for a
 * pitch. One scale serves all the ranges, so a partial is equally strong in each range that keeps
 * it. The tables are static, so the pointers handed out stay valid while the program runs.
 */
#include "synth/wave_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

namespace synth {

namespace {

constexpr int RANGES = 36;              // lround(3 * log2(4096))
constexpr float CENTS_PER_RANGE = 400;  // three ranges an octave
constexpr unsigned MAX_PARTIALS = WAVE_TABLE_SIZE / 2;

// The partials a range keeps: the top one loses them all.
unsigned partials_in_range(int range) {
  // Three ranges up halve the count: range 0 gives 2048, range 3 gives 1024, range 33 gives 1.
  const float culling = std::pow(2.0f, -(static_cast<float>(range) * CENTS_PER_RANGE) / 1200);
  return static_cast<unsigned>(culling * static_cast<float>(MAX_PARTIALS));
}

// Fourier sine coefficient n of a triangle rising from 0: 8 / (pi n)^2, odd n, alternating.
double triangle_partial(unsigned n) {
  if (n % 2 == 0) return 0;
  const double b = 8 / (std::numbers::pi * std::numbers::pi * n * n);
  return ((n - 1) / 2) % 2 ? -b : b;
}

// The full-band triangle peaks at a quarter period.
double full_band_peak() {
  double peak = 0;
  // For odd n the sine alternates in sign just as the coefficients do, so the terms add up, to
  // slightly under 1.
  for (unsigned n = 1; n < MAX_PARTIALS; ++n) peak += triangle_partial(n) * std::sin(std::numbers::pi * n / 2);
  return peak;
}

struct Tables {
  std::array<std::array<float, WAVE_TABLE_SIZE>, RANGES> range;
  std::array<std::once_flag, RANGES> made;
  double scale = 1 / full_band_peak();
};

Tables& triangle_tables() {
  static Tables tables;
  return tables;
}

const float* triangle_table(int range) {
  Tables& t = triangle_tables();
  // With a flag per range, only ranges in use cost their sums, and a second thread waits until the
  // table is complete.
  std::call_once(t.made[range], [&] {
    static const std::array<double, WAVE_TABLE_SIZE> sines = [] {
      std::array<double, WAVE_TABLE_SIZE> s;
      for (std::size_t k = 0; k < s.size(); ++k) s[k] = std::sin(2 * std::numbers::pi * k / WAVE_TABLE_SIZE);
      return s;
    }();
    const unsigned partials = std::min(partials_in_range(range), MAX_PARTIALS - 1);
    for (std::size_t k = 0; k < WAVE_TABLE_SIZE; ++k) {
      double sum = 0;
      // Partial n reads the one sine n times as fast, wrapped to the period: n = 3 at k = 2000
      // takes entry 6000 - 4096 = 1904.
      for (unsigned n = 1; n <= partials; n += 2) sum += triangle_partial(n) * sines[(n * k) % WAVE_TABLE_SIZE];
      t.range[range][k] = static_cast<float>(sum * t.scale);
    }
  });
  return t.range[range].data();
}

const float* sine_table() {
  static const std::array<float, WAVE_TABLE_SIZE> table = [] {
    std::array<float, WAVE_TABLE_SIZE> s;
    for (std::size_t k = 0; k < s.size(); ++k)
      s[k] = static_cast<float>(std::sin(2 * std::numbers::pi * k / WAVE_TABLE_SIZE));
    return s;
  }();
  return table.data();
}

}  // namespace

WaveTablePair wave_tables(Wave wave, float freq, double rate) {
  if (wave == Wave::sine) return {sine_table(), sine_table(), 0};
  const float lowest = static_cast<float>(rate / 2) / static_cast<float>(MAX_PARTIALS);
  // A frequency of 0 or below gets a ratio that clamps to range 0, and log2 is spared a zero.
  const float ratio = freq > 0 ? std::fabs(freq) / lowest : 0.5f;
  const float cents = std::log2(ratio) * 1200;
  // One range up, so partials are cut just before they would alias.
  const float pitch_range = std::clamp(1 + cents / CENTS_PER_RANGE, 0.0f, static_cast<float>(RANGES - 1));
  // At 44100 Hz a 440 Hz tone has a pitch_range of about 17.06: ranges 17 and 18, with a 0.06
  // share of the latter. At the top range both tables are the same.
  const int more = static_cast<int>(pitch_range);
  const int fewer = more < RANGES - 1 ? more + 1 : more;
  return {triangle_table(more), triangle_table(fewer), pitch_range - static_cast<float>(more)};
}

}  // namespace synth
