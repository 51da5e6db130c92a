// The audio-graph primitives against their definitions: automation, filters,
// oscillators and the buffer player.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "synth/primitives.h"

using namespace synth;

namespace {

constexpr double RATE = 44100;

// The steady-state gain of `filter` at `freq`, in decibels, measured by
// running a long sine through it.
double measured_gain_db(const Biquad& filter, double freq) {
  std::vector<double> signal(44100);
  for (std::size_t n = 0; n < signal.size(); ++n)
    signal[n] = std::sin(2 * std::numbers::pi * freq * static_cast<double>(n) / RATE);
  run_biquad(filter, signal);
  double peak = 0;
  for (std::size_t n = signal.size() / 2; n < signal.size(); ++n) peak = std::max(peak, std::fabs(signal[n]));
  return 20 * std::log10(peak);
}

}  // namespace

TEST(Filters, PassTheirDefinedGains) {
  struct Case {
    const char* what;
    Biquad filter;
    double freq;
    double gain_db;
  };
  const Case cases[] = {
      {"low-pass 700 Hz passes lows at unit gain", lowpass(700, 0.7, RATE), 40, 0.0},
      {"low-pass 700 Hz: the decibel Q is the gain at the cut-off", lowpass(700, 0.7, RATE), 700, 0.7},
      {"low-pass 700 Hz peaks near 530 Hz", lowpass(700, 0.7, RATE), 530, 1.7},
      {"band-pass passes its centre at unit gain", bandpass(1500, 1.5, RATE), 1500, 0.0},
      {"narrow band-pass passes its centre at unit gain", bandpass(3600, 6, RATE), 3600, 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(measured_gain_db(c.filter, c.freq), c.gain_db, 0.06) << c.what;
  EXPECT_LT(measured_gain_db(lowpass(700, 0.7, RATE), 530), 1.75);
  EXPECT_GT(measured_gain_db(lowpass(700, 0.7, RATE), 530), measured_gain_db(lowpass(700, 0.7, RATE), 450));
  EXPECT_LT(measured_gain_db(bandpass(1500, 1.5, RATE), 300), -6);
}

TEST(Automation, FollowsEachEventKind) {
  ParamTimeline p{.initial = 1};
  add_event(p, {Automation::set_value, 0, 0.01});
  add_event(p, {Automation::linear_ramp, 0.5, 0.02});
  add_event(p, {Automation::set_target, 0, 0.02, 0.01});
  struct Case {
    double t, value;
  };
  const Case cases[] = {
      {0.0, 1.0},                    // before the first event: the set value
      {0.01, 0.0},                   // the first event
      {0.015, 0.25},                 // halfway up the ramp
      {0.02, 0.5},                   // the ramp's end starts the decay
      {0.03, 0.5 * std::exp(-1.0)},  // one time constant later
      {0.05, 0.5 * std::exp(-3.0)},
  };
  for (const Case& c : cases) EXPECT_NEAR(param_value(p, c.t), c.value, 1e-12) << "at " << c.t;

  ParamTimeline glide{.initial = 440};
  add_event(glide, {Automation::set_value, 300, 0.002});
  add_event(glide, {Automation::exponential_ramp, 150, 0.012});
  EXPECT_NEAR(param_value(glide, 0.001), 440, 1e-9);
  EXPECT_NEAR(param_value(glide, 0.007), 300 * std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(param_value(glide, 0.5), 150, 1e-9);
}

TEST(Automation, FramesAgreeWithTheValueAtEachFrameTime) {
  // The frame loop steps by recurrences; it must stay with the closed forms.
  ParamTimeline p{.initial = 1};
  add_event(p, {Automation::set_value, 0, 0.002});
  add_event(p, {Automation::linear_ramp, 0.9, 0.0028});
  add_event(p, {Automation::set_target, 0, 0.0028, 0.02});
  ParamTimeline glide{.initial = 440};
  add_event(glide, {Automation::set_value, 210, 0.002});
  add_event(glide, {Automation::exponential_ramp, 168, 0.029});
  for (const ParamTimeline* param : {&p, &glide}) {
    std::vector<double> values(15435);
    param_values(*param, RATE, 0, values);
    for (std::size_t n = 0; n < values.size(); ++n)
      ASSERT_NEAR(values[n], param_value(*param, static_cast<double>(n) / RATE), 1e-9) << "frame " << n;
  }
}

TEST(Voices, AGainEnvelopeStartingAtZeroLetsNothingThroughBeforeIt) {
  std::vector<double> out(4410, 0.0);
  std::vector<float> ones(44100, 1.0f);
  add_buffer(ones, 0.002, 0, 0.05, RATE, out);
  ParamTimeline gain{.initial = 1};
  add_event(gain, {Automation::set_value, 0, 0.002});
  add_event(gain, {Automation::linear_ramp, 1, 0.0028});
  apply_gain(gain, RATE, 0, out);
  const std::size_t start = frame_at(0.002, RATE);
  for (std::size_t n = 0; n < start; ++n) EXPECT_EQ(out[n], 0.0) << "frame " << n;
  // Its first frame carries the ramp's value there, not the default of 1.
  EXPECT_NEAR(out[start], (static_cast<double>(start) / RATE - 0.002) / 0.0008, 1e-9);
  EXPECT_GT(out[frame_at(0.0025, RATE)], 0.5);
}

TEST(Voices, ABufferPlayerReadsBetweenFramesFromItsOffset) {
  std::vector<float> ramp(44100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 44100.0f;
  std::vector<double> out(15435, 0.0);
  add_buffer(ramp, 0.002, 0.25, 1, RATE, out);
  // At 0.1 s it reads frame (0.25 + 0.098) * 44100, about 15347.
  const std::size_t frame = frame_at(0.1, RATE);
  const double position = (0.25 + static_cast<double>(frame) / RATE - 0.002) * RATE;
  EXPECT_NEAR(position, 15346.8, 0.01);
  EXPECT_NEAR(out[frame] * 44100.0, position, 0.01);
  EXPECT_EQ(out[frame_at(0.002, RATE) - 1], 0.0);
}

TEST(Voices, NothingSoundsFromAVoicesStopTime) {
  std::vector<float> ones(44100, 1.0f);
  std::vector<double> noise_out(4410, 0.0), tone_out(4410, 0.0);
  add_buffer(ones, 0, 0, 0.01, RATE, noise_out);
  ParamTimeline freq{.initial = 440};
  add_oscillator(Wave::sine, freq, 0, 0.01, RATE, tone_out);
  for (std::size_t n = frame_at(0.01, RATE); n < 4410; ++n) {
    ASSERT_EQ(noise_out[n], 0.0) << "frame " << n;
    ASSERT_EQ(tone_out[n], 0.0) << "frame " << n;
  }
  EXPECT_EQ(noise_out[frame_at(0.01, RATE) - 1], 1.0);
}

TEST(Voices, OscillatorsStartAtPhaseZeroWithTheirShape) {
  ParamTimeline freq{.initial = 441};  // 100 frames a period at 44100 Hz
  std::vector<double> sine(200, 0.0), tri(200, 0.0);
  add_oscillator(Wave::sine, freq, 0, 1, RATE, sine);
  add_oscillator(Wave::triangle, freq, 0, 1, RATE, tri);
  // The triangle is the engines' band-limited one (40 and 32 partials at
  // 441 Hz): Chromium 156 gives these frames 0.4000365 and 0.9898927.
  struct Case {
    std::size_t frame;
    double sine, triangle;
  };
  const Case cases[] = {{0, 0, 0},
                        {25, 1, 0.9898927},
                        {50, 0, 0},
                        {75, -1, -0.9898927},
                        {10, std::sin(0.2 * std::numbers::pi), 0.4000365}};
  for (const Case& c : cases) {
    EXPECT_NEAR(sine[c.frame], c.sine, 1e-6) << "frame " << c.frame;
    EXPECT_NEAR(tri[c.frame], c.triangle, 1e-6) << "frame " << c.frame;
  }
  // A start between frames: the first frame carries the phase of its fraction.
  std::vector<double> late(200, 0.0);
  add_oscillator(Wave::sine, freq, 0.002, 1, RATE, late);
  EXPECT_EQ(late[88], 0.0);
  EXPECT_NEAR(late[89], std::sin(2 * std::numbers::pi * 441 * (89 / RATE - 0.002)), 1e-6);
}

// As Chromium 156 and WebKitGTK 2.50 render (bench/agreement/FINDINGS.md).
TEST(EngineTiming, AnAutomatedOscillatorStartsAtPhaseZeroOnItsBlocksEarlierValues) {
  ParamTimeline freq{.initial = 440};
  add_event(freq, {Automation::set_value, 280, 0.002});
  std::vector<double> out(300, 0.0);
  add_oscillator(Wave::sine, freq, 0.002, 1, RATE, out);
  // Frames 89 to 127 step by the values of frames 0 to 38 (440 Hz, before the
  // set); the engines' sine table agrees with sin() to about 1e-7.
  const double step = 2 * std::numbers::pi * 440 / RATE;
  EXPECT_EQ(out[88], 0.0);
  EXPECT_NEAR(out[89], 0.0, 1e-12);
  EXPECT_NEAR(out[90], std::sin(step), 1e-6);
  EXPECT_NEAR(out[128], std::sin(39 * step), 1e-6);
  EXPECT_NEAR(out[129], std::sin(39 * step + 2 * std::numbers::pi * 280 / RATE), 1e-6);
}

TEST(EngineTiming, ABufferPlayerStartsFromTheOffsetsNearestFrame) {
  std::vector<float> ramp(44100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  struct Case {
    double offset_frames, start, first_read;
  };
  const Case cases[] = {{100.37, 0, 100}, {100.6, 0, 101}, {100.37, 0.002, 100.8}};
  for (const Case& c : cases) {
    std::vector<double> out(200, 0.0);
    add_buffer(ramp, c.start, c.offset_frames / RATE, 1, RATE, out);
    EXPECT_NEAR(out[frame_at(c.start, RATE)], c.first_read, 1e-6) << c.offset_frames << " at " << c.start;
  }
}

TEST(EngineTiming, AnApproachToZeroEndsAtTheFirstBlockThatStartsBelowEToTheMinusTen) {
  struct Case {
    const char* name;
    ParamTimeline gain;
    std::size_t last_sounding;  // measured in Chromium 156 with a ConstantSourceNode
  };
  ParamTimeline envelope{.initial = 1};
  add_event(envelope, {Automation::set_value, 0, 0});
  add_event(envelope, {Automation::linear_ramp, 0.4, 0.0008});
  add_event(envelope, {Automation::set_target, 0, 0.0008, 0.004 / 3});
  // Frame 2047 holds 4.553e-5, just above e^-10; frame 2048 would hold 4.527e-5.
  ParamTimeline straddling{.initial = 1};
  add_event(straddling, {Automation::set_target, 0, 2047.5 / RATE - 0.04, 0.004});
  const Case cases[] = {{"envelope", envelope, 639}, {"straddling a block", straddling, 2047}};
  for (const Case& c : cases) {
    std::vector<double> out(3000, 1.0);
    apply_gain(c.gain, RATE, 0, out);
    EXPECT_GT(out[c.last_sounding], 1e-5) << c.name;
    for (std::size_t n = c.last_sounding + 1; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0) << c.name << " frame " << n;
  }
}

TEST(EngineTiming, AnApproachSetsOutFromTheValueItIsGiven) {
  ParamTimeline gain{.initial = 1};
  add_event(gain, {Automation::set_value, 0, 0});
  add_event(gain, {Automation::linear_ramp, 0.4, 0.0008});
  add_event(gain, {Automation::set_target, 0, 0.0008, 0.004 / 3, 0.4 * 35 / (RATE * 0.0008)});
  // Chromium's frame 36: 0.391996 (from frame 35's ramp value, not the peak).
  EXPECT_NEAR(param_value(gain, 36 / RATE), 0.391996, 1e-6);
}
