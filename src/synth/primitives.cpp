#include "synth/primitives.h"

#include "synth/wave_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth {

std::size_t frame_at(double time, double rate) {
  if (!(time > 0)) return 0;
  // The product can land a hair off a whole frame (0.02 * 44100); the frame
  // counts by its own time, as the parameters evaluate it.
  auto frame = static_cast<std::size_t>(std::ceil(time * rate));
  while (frame > 0 && static_cast<double>(frame - 1) / rate >= time) --frame;
  while (static_cast<double>(frame) / rate < time) ++frame;
  return frame;
}

void add_event(ParamTimeline& param, const ParamEvent& event) {
  if (param.count < static_cast<int>(std::size(param.events))) param.events[param.count++] = event;
}

namespace {

// The value the timeline holds at the time of event `i`, which the next event
// starts from.
double value_at_event(const ParamTimeline& param, int i) {
  const ParamEvent& event = param.events[i];
  if (event.type != Automation::set_target) return event.value;
  if (!std::isnan(event.start)) return event.start;
  return i == 0 ? param.initial : value_at_event(param, i - 1);
}

// The value at `t` within the stretch after event `i` (the last at or before
// t; -1 before every event).
double value_after(const ParamTimeline& param, int i, double t) {
  const double start = i < 0 ? param.initial : value_at_event(param, i);
  const double start_time = i < 0 ? 0 : param.events[i].time;
  if (i + 1 < param.count) {
    const ParamEvent& next = param.events[i + 1];
    const double span = next.time - start_time;
    if (next.type == Automation::linear_ramp && span > 0) return start + (next.value - start) * (t - start_time) / span;
    if (next.type == Automation::exponential_ramp && span > 0 && start * next.value > 0)
      return start * std::pow(next.value / start, (t - start_time) / span);
  }
  if (i >= 0 && param.events[i].type == Automation::set_target) {
    const ParamEvent& event = param.events[i];
    return event.value + (start - event.value) * std::exp(-(t - event.time) / event.time_constant);
  }
  return start;
}

int event_before(const ParamTimeline& param, double t) {
  int i = -1;
  while (i + 1 < param.count && param.events[i + 1].time <= t) ++i;
  return i;
}

}  // namespace

double param_value(const ParamTimeline& param, double t) { return value_after(param, event_before(param, t), t); }

void param_values(const ParamTimeline& param, double rate, std::size_t first, std::span<double> out) {
  std::size_t n = 0;
  while (n < out.size()) {
    const double t = static_cast<double>(first + n) / rate;
    const int i = event_before(param, t);
    const ParamEvent* event = i >= 0 ? &param.events[i] : nullptr;
    const ParamEvent* next = i + 1 < param.count ? &param.events[i + 1] : nullptr;
    // The stretch lasts until the frame of the next event, which lies after t.
    const std::size_t end = next ? std::min(out.size(), frame_at(next->time, rate) - first) : out.size();
    const double start = event ? value_at_event(param, i) : param.initial;
    if (event && next && next->type == Automation::exponential_ramp && next->time > event->time &&
        start * next->value > 0) {
      // Each frame is the last times a constant: one pow per stretch, not per frame.
      const double step = std::pow(next->value / start, 1 / ((next->time - event->time) * rate));
      for (double value = value_after(param, i, t); n < end; ++n, value *= step) out[n] = value;
    } else if (event && !next && event->type == Automation::set_target) {
      const double step = std::exp(-1 / (event->time_constant * rate));
      for (double distance = value_after(param, i, t) - event->value; n < end; ++n, distance *= step)
        out[n] = event->value + distance;
    } else if (next && next->type == Automation::linear_ramp) {
      for (; n < end; ++n) out[n] = value_after(param, i, static_cast<double>(first + n) / rate);
    } else {
      const double value = value_after(param, i, t);
      for (; n < end; ++n) out[n] = value;
    }
  }
}

Biquad bandpass(double freq, double q, double rate) {
  const double w0 = 2 * std::numbers::pi * freq / rate;
  const double alpha = std::sin(w0) / (2 * q);
  const double a0 = 1 + alpha;
  return {alpha / a0, 0, -alpha / a0, -2 * std::cos(w0) / a0, (1 - alpha) / a0};
}

Biquad lowpass(double freq, double q_db, double rate) {
  const double w0 = 2 * std::numbers::pi * freq / rate;
  const double alpha = std::sin(w0) / (2 * std::pow(10.0, q_db / 20));
  const double cosine = std::cos(w0);
  const double a0 = 1 + alpha;
  return {(1 - cosine) / 2 / a0, (1 - cosine) / a0, (1 - cosine) / 2 / a0, -2 * cosine / a0, (1 - alpha) / a0};
}

void run_biquad(const Biquad& f, std::span<double> signal) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& sample : signal) {
    const double x = sample;
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    sample = y;
  }
}

namespace {

// The browser engines' render block, in frames.
constexpr std::size_t QUANTUM = 128;

}  // namespace

void add_oscillator(Wave wave, const ParamTimeline& freq, double start, double stop, double rate,
                    std::span<double> out) {
  const std::size_t first = std::min(out.size(), frame_at(start, rate));
  const std::size_t end = std::min(out.size(), frame_at(stop, rate));
  if (first >= end) return;
  // As the browser engines render (Chromium 156, WebKitGTK 2.50, measured in
  // bench/agreement): a constant frequency gives the first frame the phase of
  // the fraction of a frame it sounds after the start time; an automated one
  // starts at phase 0, and within the 128-frame block the start falls in
  // takes its values from the block's first frame on, so they lag by the
  // start's place in the block (a tone at 0.002 s runs at the parameter's
  // earlier value for 89 frames).
  const bool automated = freq.count > 0;
  // The phase counts table samples, as the engines' read index does.
  const auto rate_scale = static_cast<float>(WAVE_TABLE_SIZE / rate);
  const auto wrap = static_cast<double>(WAVE_TABLE_SIZE);
  const float first_step = static_cast<float>(param_value(freq, static_cast<double>(first) / rate)) * rate_scale;
  double index = automated ? 0 : (static_cast<double>(first) - start * rate) * first_step;
  const std::size_t lag = automated ? first % QUANTUM : 0;
  double freqs[QUANTUM];
  for (std::size_t n = first; n < end;) {
    const std::size_t shift = n == first ? lag : 0;
    const std::size_t count = std::min(QUANTUM - n % QUANTUM, end - n);
    param_values(freq, rate, n - shift, std::span<double>(freqs, count));
    for (std::size_t i = 0; i < count; ++i) {
      const float step = static_cast<float>(freqs[i]) * rate_scale;
      const WaveTablePair tables = wave_tables(wave, step / rate_scale, rate);
      const auto at = static_cast<std::size_t>(index);
      const double fraction = index - static_cast<double>(at);
      const std::size_t a = at & (WAVE_TABLE_SIZE - 1), b = (at + 1) & (WAVE_TABLE_SIZE - 1);
      const double more = tables.more[a] + (tables.more[b] - tables.more[a]) * fraction;
      const double fewer = tables.fewer[a] + (tables.fewer[b] - tables.fewer[a]) * fraction;
      out[n + i] += (1 - tables.blend) * more + tables.blend * fewer;
      index += step;
      index -= std::floor(index / wrap) * wrap;
    }
    n += count;
  }
}

namespace {

// Where frame n of the output reads the buffer. The engines read from the
// offset's nearest frame (Chromium 156 and WebKitGTK 2.50: an offset of
// 100.37 frames plays frame 100 first), then between frames by the start
// time's fraction.
struct ReadPosition {
  double from;
  double start;
  double rate;
  double at(std::size_t n) const { return from + (static_cast<double>(n) / rate - start) * rate; }
};

ReadPosition read_position(double start, double offset, double rate) {
  return {std::round(offset * rate), start, rate};
}

}  // namespace

FramesRead frames_read(std::size_t length, double start, double offset, double stop, double rate,
                       std::size_t out_frames) {
  const std::size_t first = std::min(out_frames, frame_at(start, rate));
  const std::size_t end = std::min(out_frames, frame_at(stop, rate));
  if (first >= end || length == 0) return {};
  const ReadPosition position = read_position(start, offset, rate);
  const double last = static_cast<double>(length - 1);
  if (position.at(first) > last) return {};
  const double final_position = std::min(position.at(end - 1), last);
  return {static_cast<std::size_t>(position.at(first)), std::min(length, static_cast<std::size_t>(final_position) + 2)};
}

void add_buffer(const BufferWindow& buffer, double start, double offset, double stop, double rate,
                std::span<double> out) {
  const std::size_t first = std::min(out.size(), frame_at(start, rate));
  const std::size_t end = std::min(out.size(), frame_at(stop, rate));
  if (buffer.length == 0) return;
  const double last = static_cast<double>(buffer.length - 1);
  const ReadPosition position = read_position(start, offset, rate);
  for (std::size_t n = first; n < end; ++n) {
    const double at = position.at(n);
    if (at > last) break;
    const auto whole = static_cast<std::size_t>(at);
    const double fraction = at - static_cast<double>(whole);
    const double a = buffer.frames[whole - buffer.first];
    const double b = whole + 1 < buffer.length ? buffer.frames[whole + 1 - buffer.first] : 0.0;
    out[n] += a + (b - a) * fraction;
  }
}

void add_buffer(std::span<const float> buffer, double start, double offset, double stop, double rate,
                std::span<double> out) {
  add_buffer(BufferWindow{buffer, 0, buffer.size()}, start, offset, stop, rate, out);
}

std::size_t gain_silent_from(const ParamTimeline& gain, double rate, std::size_t first, std::size_t size) {
  // Chromium and WebKitGTK test the approach once per 128-frame block against
  // e^-10 (kSetTargetZeroThreshold), so a decay ends in a step of about 4.5e-5.
  constexpr double NEAR_ZERO = 4.539992976248485e-05;
  const ParamEvent* last = gain.count > 0 ? &gain.events[gain.count - 1] : nullptr;
  if (!last || last->type != Automation::set_target || last->value != 0) return std::max(first, size);
  const std::size_t approach = frame_at(last->time, rate);
  for (std::size_t n = std::max(first, approach + 1); n < size; ++n) {
    if (n % QUANTUM != 0) n += QUANTUM - n % QUANTUM;
    if (n >= size) break;
    if (std::fabs(param_value(gain, static_cast<double>(n) / rate)) < NEAR_ZERO) return n;
  }
  return std::max(first, size);
}

void apply_gain(const ParamTimeline& gain, double rate, std::size_t first, std::span<double> signal) {
  const std::size_t end = gain_silent_from(gain, rate, first, signal.size());
  double values[QUANTUM];
  for (std::size_t n = first; n < end;) {
    const std::size_t count = std::min(QUANTUM - n % QUANTUM, end - n);
    param_values(gain, rate, n, std::span<double>(values, count));
    for (std::size_t i = 0; i < count; ++i) signal[n + i] *= values[i];
    n += count;
  }
  if (end < signal.size()) std::fill(signal.begin() + static_cast<std::ptrdiff_t>(end), signal.end(), 0.0);
}

}  // namespace synth
