// Offline rendering of one switch variant with the standard Web Audio nodes.
import { RENDER_RATE } from './catalogue.js';
import { seeded } from './random.js';
import { levelTarget, switchVoices } from './recipe.js';

/** Every variant renders 0.35 s; 0.35 * 44100 lies a hair below 15435 in doubles. */
export const RENDER_FRAMES = Math.ceil(0.35 * RENDER_RATE);

/** Frames of lead-in kept before the first audible sample (0.3 ms). */
export const LEAD_IN_FRAMES = Math.round(RENDER_RATE * 0.0003);

const ATTACK = 0.0008;
const NOISE_FRAMES = RENDER_RATE; // one second

/**
 * Renders one variant of a switch: profile from PROFILES, kind 'key' | 'space'
 * | 'large', phase 'down' | 'up', seed a positive integer. Resolves to a mono
 * AudioBuffer at RENDER_RATE, levelled and with its quiet lead-in cut.
 */
export async function renderSwitch(profile, kind, phase, seed) {
  const rand = seeded(seed);
  const noiseSamples = noiseTable(rand); // drawn before the voices
  const voices = switchVoices(profile, kind, phase, rand);
  // Chromium (156) sums the connections into one input in an order that
  // changes from run to run: equal renders differed by one float step in
  // thousands of samples. Each voice therefore renders into its own channel
  // and the voices are summed here, always in schedule order.
  const context = new OfflineAudioContext(voices.length, RENDER_FRAMES, RENDER_RATE);
  const noise = context.createBuffer(1, noiseSamples.length, RENDER_RATE);
  noise.copyToChannel(noiseSamples, 0);
  const merger = context.createChannelMerger(voices.length);
  merger.connect(context.destination);
  voices.forEach((voice, channel) => schedule(context, noise, voice).connect(merger, 0, channel));
  const rendered = await context.startRendering();
  const mixed = context.createBuffer(1, RENDER_FRAMES, RENDER_RATE);
  mixVoices(rendered, mixed.getChannelData(0));
  const samples = levelAndTrim(mixed.getChannelData(0), levelTarget(profile, kind, phase));
  if (samples.length === mixed.length) return mixed;
  const trimmed = context.createBuffer(1, samples.length, RENDER_RATE);
  trimmed.copyToChannel(samples, 0);
  return trimmed;
}

function mixVoices(rendered, out) {
  const channels = Array.from({ length: rendered.numberOfChannels }, (_, c) => rendered.getChannelData(c));
  for (let i = 0; i < out.length; i++) {
    let sum = 0;
    for (const channel of channels) sum += channel[i];
    out[i] = sum;
  }
}

/** One second of white noise from the generator's next 44100 draws; every burst reads it. */
export function noiseTable(rand) {
  const table = new Float32Array(NOISE_FRAMES);
  for (let i = 0; i < table.length; i++) table[i] = rand() * 2 - 1;
  return table;
}

/**
 * Scales samples in place so the largest magnitude is target, then returns
 * them from LEAD_IN_FRAMES before the first sample that reaches 2 % of
 * target (a view; the whole array when that is within the first frames).
 * A silent render is returned untouched.
 */
export function levelAndTrim(samples, target) {
  let peak = 0;
  for (const value of samples) peak = Math.max(peak, Math.abs(value));
  if (peak === 0) return samples;
  const scale = target / peak;
  for (let i = 0; i < samples.length; i++) samples[i] *= scale;
  const threshold = target * 0.02;
  let first = 0;
  while (first < samples.length && Math.abs(samples[first]) < threshold) first++;
  first = Math.max(0, first - LEAD_IN_FRAMES);
  return first === 0 ? samples : samples.subarray(first);
}

function envelope(param, at, peak, decay) {
  param.setValueAtTime(0, at);
  param.linearRampToValueAtTime(peak, at + ATTACK);
  param.setTargetAtTime(0, at + ATTACK, decay / 3);
}

// Builds one voice's chain and returns its last stage, for the caller to connect.
function schedule(context, noise, voice) {
  const gain = context.createGain();
  envelope(gain.gain, voice.at, voice.gain, voice.decay);
  const stop = voice.at + voice.decay * 8;
  if (voice.voice === 'burst') {
    const source = context.createBufferSource();
    source.buffer = noise;
    const filter = context.createBiquadFilter();
    filter.type = voice.filter;
    filter.frequency.value = voice.freq;
    filter.Q.value = voice.q;
    source.connect(filter).connect(gain);
    source.start(voice.at, voice.offset);
    source.stop(stop);
  } else {
    const oscillator = context.createOscillator();
    oscillator.type = voice.wave;
    oscillator.frequency.setValueAtTime(voice.freq, voice.at);
    oscillator.frequency.exponentialRampToValueAtTime(voice.freq * voice.drop, voice.at + voice.decay);
    oscillator.connect(gain);
    oscillator.start(voice.at);
    oscillator.stop(stop);
  }
  return gain;
}
