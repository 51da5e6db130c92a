// The four originals: closed formulas computed frame by frame at the output
// device's own rate, with no voice graph.

/** Playback-rate factor for an original's release (its buffer is the press, quieter). */
export const ORIGINAL_UP_PITCH = 1.2;

const VOICES = Object.freeze({
  cream: { freq: 185, duration: 0.085, toneDecay: 65, noiseDecay: 600 },
  crisp: { freq: 780, duration: 0.085, toneDecay: 100, noiseDecay: 350 },
  typewriter: { freq: 1350, duration: 0.13, toneDecay: 100, noiseDecay: 600, partial: true },
  bubble: { freq: 430, duration: 0.085, chirp: true },
});
const KIND_PITCH = Object.freeze({ key: 1, space: 0.72, large: 0.85 });
const PRESS_LEVEL = 0.8;
const RELEASE_LEVEL = 0.28;
const NOISE_SEED = 78123;

/** Frames of an original's buffer at rate. */
export function originalLength(sound, rate) {
  return Math.ceil(rate * voiceOf(sound).duration);
}

/** The samples of one original, kind and phase at rate (Hz), as 32-bit floats. */
export function originalSamples(sound, kind, up, rate) {
  const voice = voiceOf(sound);
  if (!Object.hasOwn(KIND_PITCH, kind)) throw new Error(`Unknown key kind: ${kind}.`);
  const pitch = voice.freq * KIND_PITCH[kind];
  const level = up ? RELEASE_LEVEL : PRESS_LEVEL;
  const samples = new Float32Array(originalLength(sound, rate));
  let seed = NOISE_SEED;
  let low = 0;
  for (let i = 0; i < samples.length; i++) {
    const t = i / rate;
    // Park-Miller minimal standard; the product stays below 2^46, exact in doubles.
    seed = (seed * 16807) % 2147483647;
    const noise = seed / 1073741823.5 - 1;
    low = low * 0.72 + noise * 0.28;
    const attack = Math.min(1, t / 0.001);
    let value;
    if (voice.chirp) {
      value = Math.sin(2 * Math.PI * pitch * (t - 2.2 * t * t)) * Math.exp(-65 * t) * 0.65;
    } else {
      value = (Math.sin(2 * Math.PI * pitch * t) * 0.35 + low * 0.8) * Math.exp(-voice.toneDecay * t);
      value += noise * Math.exp(-voice.noiseDecay * t) * 0.6;
      if (voice.partial) value += Math.sin(2 * Math.PI * 2200 * t) * Math.exp(-45 * t) * 0.12;
    }
    samples[i] = value * attack * level;
  }
  return samples;
}

/** True for the four formula sounds. */
function isOriginal(sound) {
  return Object.hasOwn(VOICES, sound);
}

function voiceOf(sound) {
  if (!isOriginal(sound)) throw new Error(`Unknown sound: ${sound}.`);
  return VOICES[sound];
}
