// The press and release recipes: which voices a switch sound is made of, as
// plain records. Building them takes the generator's draws in a fixed order
// (each voice's jitter, then a burst's table offset), so a change of order
// changes every sound; the tests pin the counts.
import { KINDS } from './catalogue.js';

/** The key-down event arrives mid-travel: the bottom-out lands at most this late. */
const LANDING_LIMIT = 0.002;

/** Seconds after the press at which the bottom-out voices start. */
function landingTime(profile) {
  return Math.min(profile.bottom.delay, LANDING_LIMIT);
}

/**
 * The voices of one press ('down') or release ('up') of a switch, in schedule
 * order. Bursts: { voice: 'burst', at, freq, q, decay, gain, filter, offset };
 * tones: { voice: 'tone', at, freq, drop, decay, gain, wave }.
 */
export function switchVoices(profile, kind, phase, rand) {
  const k = KINDS[kind];
  if (!k) throw new Error(`Unknown key kind: ${kind}.`);
  const voices = [];
  const jitter = (spread) => 1 + (rand() * 2 - 1) * spread;
  // Arguments are evaluated before the call, so a burst's jitter draw comes
  // before its offset draw.
  const burst = (at, freq, q, decay, gain, filter = 'bandpass') => {
    voices.push({ voice: 'burst', at, freq, q, decay, gain, filter, offset: rand() * 0.5 });
  };
  const tone = (at, freq, drop, decay, gain, wave) => {
    voices.push({ voice: 'tone', at, freq, drop, decay, gain, wave });
  };
  const { tick, body, bottom, click, ring } = profile;

  if (phase === 'down') {
    const land = landingTime(profile);
    burst(0, tick.freq * jitter(0.08), tick.q, tick.decay, tick.gain);
    tone(land, body.freq * k.freq * jitter(0.06), body.drop, body.decay * k.decay, body.gain, body.wave);
    burst(land, body.noiseFreq * k.freq, 0.7, body.decay * k.decay * 0.6, body.noise, 'lowpass');
    burst(land, bottom.freq * jitter(0.1), 1.5, 0.006, bottom.gain);
    if (click) {
      burst(0.001, click.freq * jitter(0.05), 6, 0.004, click.gain);
      tone(0.001, click.freq, 0.97, 0.012, click.gain * 0.3, 'sine');
    }
    if (ring) {
      ring.partials.forEach((partial, i) => {
        tone(land, partial * jitter(0.01), 0.995, ring.decay, ring.gain / (i + 1), 'sine');
      });
    }
    if (kind === 'space') burst(land + 0.018, 1400, 2, 0.01, 0.25); // stabilizer rattle
  } else if (phase === 'up') {
    burst(0, tick.freq * 1.3 * jitter(0.08), tick.q, tick.decay * 0.8, tick.gain);
    tone(0.002, body.freq * k.freq * 1.25, body.drop, body.decay * k.decay * 0.5, body.gain * 0.6, body.wave);
    if (click) burst(0, click.freq * 1.1, 6, 0.004, click.gain * click.release);
  } else {
    throw new Error(`Unknown phase: ${phase}.`);
  }
  return voices;
}

/** Peak the levelled render must reach: releases sit below presses. */
export function levelTarget(profile, kind, phase) {
  return profile.loudness * KINDS[kind].gain * (phase === 'up' ? profile.up : 1);
}
