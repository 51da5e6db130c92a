#pragma once
// The few audio-graph primitives every switch sound is made of, evaluated
// offline frame by frame: parameter automation, biquad filters, oscillators
// and a buffer player. Frame n has the time n / rate; a voice's signal is
// worked on in double precision in a span of frames the caller owns, so
// nothing here allocates.

#include <cstddef>
#include <limits>
#include <span>

#include "synth/catalogue_types.h"

namespace synth {

// The first frame whose time is at or after `time` seconds.
std::size_t frame_at(double time, double rate);

enum class Automation : unsigned char { set_value, linear_ramp, exponential_ramp, set_target };

struct ParamEvent {
  Automation type;
  double value;  // the value set or ramped to, or the target
  double time;
  double time_constant = 0;  // set_target only
  // set_target only: the value the approach sets out from at `time`; NaN
  // takes the value the timeline holds there.
  double start = std::numeric_limits<double>::quiet_NaN();
};

// A parameter with its set or default value and up to four automation events,
// added in time order.
struct ParamTimeline {
  double initial = 0;
  ParamEvent events[4] = {};
  int count = 0;
};

void add_event(ParamTimeline& param, const ParamEvent& event);

// The value at time `t` seconds.
double param_value(const ParamTimeline& param, double t);

// The values of frames first, first + 1, ... into `out`.
void param_values(const ParamTimeline& param, double rate, std::size_t first, std::span<double> out);

// Normalised biquad coefficients (divided by a0).
struct Biquad {
  double b0, b1, b2, a1, a2;
};

// Band-pass with 0 dB peak gain; `q` is a plain ratio.
Biquad bandpass(double freq, double q, double rate);

// Resonant second-order low-pass; `q_db` is the gain at the cut-off in decibels.
Biquad lowpass(double freq, double q_db, double rate);

// Filters `signal` in place, starting from silence.
void run_biquad(const Biquad& filter, std::span<double> signal);

// Adds an oscillator started at `start` and stopped at `stop` into the frames
// of `out` (frame 0 is time 0), read from the engines' wave tables
// (wave_tables.h) with their timing: a constant frequency has phase 0 at the
// start time; an automated one has phase 0 on the first frame.
void add_oscillator(Wave wave, const ParamTimeline& freq, double start, double stop, double rate,
                    std::span<double> out);

// Frames `first` to `first + frames.size()` of a buffer `length` frames long:
// what a player reads of it is all a caller need make.
struct BufferWindow {
  std::span<const float> frames;
  std::size_t first = 0;
  std::size_t length = 0;
};

// The frames of a `length`-frame buffer that add_buffer reads into out's
// frames [0, out_frames): [first, end), empty when it reads none.
struct FramesRead {
  std::size_t first = 0, end = 0;
};
FramesRead frames_read(std::size_t length, double start, double offset, double stop, double rate,
                       std::size_t out_frames);

// Adds the buffer (at the context's rate) played from `offset` seconds into
// it, beginning at `start` and silenced from `stop`; reads between frames are
// linear. Silent past the buffer's last frame. The window must hold every
// frame frames_read names.
void add_buffer(const BufferWindow& buffer, double start, double offset, double stop, double rate,
                std::span<double> out);

// The same for a whole buffer.
void add_buffer(std::span<const float> buffer, double start, double offset, double stop, double rate,
                std::span<double> out);

// Multiplies the frames from `first` on by the parameter's values. As in the
// browser engines, a gain whose last event approaches 0 becomes exactly 0 from
// the first 128-frame block (counted from frame 0) whose first frame is
// within e^-10 of it.
void apply_gain(const ParamTimeline& gain, double rate, std::size_t first, std::span<double> signal);

// The frame from which apply_gain makes a signal of `size` frames silent
// (`size` when it never does).
std::size_t gain_silent_from(const ParamTimeline& gain, double rate, std::size_t first, std::size_t size);

}  // namespace synth
