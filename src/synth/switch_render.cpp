/*
 * Renders a switch sound in three stages: the profile becomes a list of voices, each voice is
 * worked out alone and added to one mix, and the mix is scaled to its peak and trimmed. The seed
 * serves twice, first for the noise table that bursts read and then, past that table's draws, for
 * jitter and offsets, so one number fixes the whole variant. Voices share one stretch of scratch
 * memory and therefore run one after another, while the mix is cleared once per render.
 */
#include "synth/switch_render.h"

#include <algorithm>
#include <cmath>

#include "synth/primitives.h"

namespace synth {

namespace {

// The key-down event arrives mid-travel: the bottom-out lands at most this late.
constexpr double LANDING_LIMIT = 0.002;
// Rise time of a voice in seconds, about 35 frames at 44100 Hz; the decay starts when it is over.
constexpr double ATTACK = 0.0008;
constexpr std::size_t LEAD_IN_FRAMES = 13;  // 0.3 ms at 44100 Hz

// Appends voices to `list` and draws from `rand` as it goes, so the order of calls decides which
// draws a voice gets. This is a different type from the Recipe of recipe.h. A press adds four
// voices, two more with a click, one per ring partial and one for a space key; the sum has to stay
// within the ten places of VoiceList.
struct Recipe {
  VoiceList& list;
  Mulberry32& rand;

  // Arguments are worked out before the call, so a burst's jitter draw comes
  // before its offset draw.
  void burst(double at, double freq, double q, double decay, double gain, Filter filter = Filter::bandpass) {
    // The offset stays below 0.5 s, so even a burst lasting the whole 0.35 s timeline ends by 0.85
    // s, inside the one-second table.
    list.voices[list.count++] = Voice{.burst = true,
                                      .at = at,
                                      .freq = freq,
                                      .decay = decay,
                                      .gain = gain,
                                      .q = q,
                                      .filter = filter,
                                      .offset = rand.next() * 0.5};
  }
  void tone(double at, double freq, double drop, double decay, double gain, Wave wave) {
    list.voices[list.count++] =
        Voice{.burst = false, .at = at, .freq = freq, .decay = decay, .gain = gain, .drop = drop, .wave = wave};
  }
};

// Rises in a straight line from 0 to `peak`, then falls towards 0 with a time constant of a third
// of `decay`: after `decay` seconds about 5 % of the peak is left.
ParamTimeline envelope(double at, double peak, double decay) {
  ParamTimeline gain{.initial = 1};
  add_event(gain, {Automation::set_value, 0, at});
  add_event(gain, {Automation::linear_ramp, peak, at + ATTACK});
  // The engines set out towards 0 from the value of the frame before the
  // approach (the ramp's there, a hair under its peak), at its own time.
  const double before = static_cast<double>(frame_at(at + ATTACK, RENDER_RATE) - 1) / RENDER_RATE;
  add_event(gain, {Automation::set_target, 0, at + ATTACK, decay / 3, param_value(gain, before)});
  return gain;
}

// Renders one voice into scratch and adds it to the mix.
void add_voice(const Voice& voice, std::uint32_t seed, RenderScratch& work, std::span<double> mix) {
  const std::span<double> scratch = work.voice;
  // Eight decays are 24 time constants, by when the envelope has fallen to almost nothing, so the
  // stop makes no audible cut.
  const double stop = voice.at + voice.decay * 8;
  const std::size_t first = frame_at(voice.at, RENDER_RATE);
  if (first >= scratch.size()) return;
  const ParamTimeline gain = envelope(voice.at, voice.gain, voice.decay);
  // Past the envelope's end the voice adds nothing, so it is worked out only
  // that far (a tick: 640 of 15435 frames).
  const std::size_t end = gain_silent_from(gain, RENDER_RATE, first, scratch.size());
  const std::span<double> sounding = scratch.first(end);
  // The scratch still holds the voice before this one. Frames ahead of `first` keep those old
  // values, which is why the filter, the gain and the mix all start at `first`.
  std::fill(sounding.begin() + static_cast<std::ptrdiff_t>(first), sounding.end(), 0.0);
  if (voice.burst) {
    const FramesRead read = frames_read(NOISE_FRAMES, voice.at, voice.offset, stop, RENDER_RATE, sounding.size());
    // Skips to the draw that makes table frame read.first, so the noise is the same as if the
    // table had been drawn from its start.
    Mulberry32 rand = seeded_after(seed, static_cast<std::uint32_t>(read.first));
    for (std::size_t i = read.first; i < read.end; ++i)
      work.noise[i - read.first] = static_cast<float>(rand.next() * 2 - 1);
    const BufferWindow noise{std::span<const float>(work.noise, read.end - read.first), read.first, NOISE_FRAMES};
    add_buffer(noise, voice.at, voice.offset, stop, RENDER_RATE, sounding);
    // The filter sees silence before the burst and rings on after it.
    run_biquad(voice.filter == Filter::bandpass ? bandpass(voice.freq, voice.q, RENDER_RATE)
                                                : lowpass(voice.freq, voice.q, RENDER_RATE),
               sounding.subspan(first));
  } else {
    ParamTimeline freq{.initial = 440};
    add_event(freq, {Automation::set_value, voice.freq, voice.at});
    add_event(freq, {Automation::exponential_ramp, voice.freq * voice.drop, voice.at + voice.decay});
    add_oscillator(voice.wave, freq, voice.at, stop, RENDER_RATE, sounding);
  }
  // The gain follows the filter, so the filter's ringing fades with the envelope too.
  apply_gain(gain, RENDER_RATE, first, sounding);
  for (std::size_t n = first; n < end; ++n) mix[n] += sounding[n];
}

}  // namespace

VoiceList switch_voices(const Profile& profile, KeyKind kind, Phase phase, Mulberry32& rand) {
  VoiceList list;
  Recipe r{list, rand};
  const KindFactors& k = kind_factors(kind);
  const Tick& tick = profile.tick;
  const Body& body = profile.body;
  const Click& click = profile.click;
  if (phase == Phase::down) {
    // A delay of 5 ms lands at 2 ms; one of 1 ms is kept.
    const double land = std::min(profile.bottom.delay, LANDING_LIMIT);
    r.burst(0, tick.freq * rand.jitter(0.08), tick.q, tick.decay, tick.gain);
    r.tone(land, body.freq * k.freq * rand.jitter(0.06), body.drop, body.decay * k.decay, body.gain, body.wave);
    r.burst(land, body.noise_freq * k.freq, 0.7, body.decay * k.decay * 0.6, body.noise, Filter::lowpass);
    r.burst(land, profile.bottom.freq * rand.jitter(0.1), 1.5, 0.006, profile.bottom.gain);
    // The click sits at a fixed 1 ms, whatever the landing. Without a click its draws are not
    // taken, so the ring gets earlier ones.
    if (click.present) {
      r.burst(0.001, click.freq * rand.jitter(0.05), 6, 0.004, click.gain);
      r.tone(0.001, click.freq, 0.97, 0.012, click.gain * 0.3, Wave::sine);
    }
    // Later partials are weaker: a ring gain of 0.3 gives 0.3, 0.15 and 0.1.
    for (int i = 0; i < profile.ring.partial_count; ++i)
      r.tone(land, profile.ring.partials[i] * rand.jitter(0.01), 0.995, profile.ring.decay, profile.ring.gain / (i + 1),
             Wave::sine);
    if (kind == KeyKind::space) r.burst(land + 0.018, 1400, 2, 0.01, 0.25);  // stabilizer rattle
  } else {
    // A release has no bottom-out or ring. It reuses the tick and body at a higher pitch and with
    // shorter decays.
    r.burst(0, tick.freq * 1.3 * rand.jitter(0.08), tick.q, tick.decay * 0.8, tick.gain);
    r.tone(0.002, body.freq * k.freq * 1.25, body.drop, body.decay * k.decay * 0.5, body.gain * 0.6, body.wave);
    if (click.present) r.burst(0, click.freq * 1.1, 6, 0.004, click.gain * click.release);
  }
  return list;
}

double level_target(const Profile& profile, KeyKind kind, Phase phase) {
  return profile.loudness * kind_factors(kind).gain * (phase == Phase::up ? profile.up : 1);
}

std::size_t level_and_trim(std::span<float> samples, double target) {
  double peak = 0;
  for (const float sample : samples) peak = std::max(peak, static_cast<double>(std::fabs(sample)));
  // Silence has no peak to scale by; going on would divide by zero.
  if (peak == 0) return 0;
  const double scale = target / peak;
  for (float& sample : samples) sample = static_cast<float>(sample * scale);
  const double threshold = target * 0.02;
  std::size_t first = 0;
  while (first < samples.size() && std::fabs(samples[first]) < threshold) ++first;
  // A first loud frame at 100 gives 87; one at 10 gives 0, as the lead-in cannot reach before the
  // buffer.
  return first > LEAD_IN_FRAMES ? first - LEAD_IN_FRAMES : 0;
}

std::vector<float> render_switch(const Profile& profile, KeyKind kind, Phase phase, std::uint32_t seed,
                                 RenderScratch& scratch) {
  Mulberry32 rand = seeded_after(seed, NOISE_FRAMES);  // the voices draw after the table
  const VoiceList voices = switch_voices(profile, kind, phase, rand);
  std::fill(std::begin(scratch.mix), std::end(scratch.mix), 0.0);
  for (int i = 0; i < voices.count; ++i) add_voice(voices.voices[i], seed, scratch, scratch.mix);
  for (std::size_t n = 0; n < SWITCH_FRAMES; ++n) scratch.rendered[n] = static_cast<float>(scratch.mix[n]);
  const std::size_t first = level_and_trim(scratch.rendered, level_target(profile, kind, phase));
  return std::vector<float>(std::begin(scratch.rendered) + static_cast<std::ptrdiff_t>(first),
                            std::end(scratch.rendered));
}

std::vector<float> render_switch(const Profile& profile, KeyKind kind, Phase phase, std::uint32_t seed) {
  // The working memory takes about 370 KB, so it goes on the heap and not on the stack.
  const auto scratch = std::make_unique<RenderScratch>();
  return render_switch(profile, kind, phase, seed, *scratch);
}

}  // namespace synth
