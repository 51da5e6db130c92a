// Offline rendering of switch variants with the standard Web Audio nodes.
import { RENDER_RATE } from './catalogue.js';
import { seededAfter, signedDraws } from './random.js';
import { levelTarget, switchVoices } from './recipe.js';

/** Every variant renders 0.35 s; 0.35 * 44100 lies a hair below 15435 in doubles. */
const RENDER_FRAMES = Math.ceil(0.35 * RENDER_RATE);

/** Frames of lead-in kept before the first audible sample (0.3 ms). */
const LEAD_IN_FRAMES = Math.round(RENDER_RATE * 0.0003);

const ATTACK = 0.0008;
const NOISE_FRAMES = RENDER_RATE; // one second
const MAX_VARIANTS = 32; // channels an offline context must support

/**
 * Renders one variant of a switch: profile from PROFILES, kind 'key' | 'space'
 * | 'large', phase 'down' | 'up', seed a positive integer. Resolves to a mono
 * AudioBuffer at RENDER_RATE, levelled and with its quiet lead-in cut.
 */
export async function renderSwitch(profile, kind, phase, seed) {
  const [buffer] = await renderVariants(profile, [{ kind, phase, seed }]);
  return buffer;
}

/**
 * Renders several variants of one switch together, each exactly as
 * renderSwitch would, and resolves to their buffers in the order given.
 * Chromium (156) spends much of a short offline render starting it: a lone
 * oscillator took about as long for 0.35 s as for 3.5 s, and one context per
 * bank readied all twenty banks about twice as fast as one per variant.
 */
export async function renderVariants(profile, variants) {
  if (variants.length < 1 || variants.length > MAX_VARIANTS) {
    throw new Error(`Cannot render ${variants.length} variants at once.`);
  }
  const context = new OfflineAudioContext(variants.length, RENDER_FRAMES, RENDER_RATE);
  const merger = context.createChannelMerger(variants.length);
  merger.connect(context.destination);
  variants.forEach(({ kind, phase, seed }, channel) => {
    const noise = noiseBufferFor(seed);
    const rand = seededAfter(seed, NOISE_FRAMES); // the voices draw after the table
    const voices = switchVoices(profile, kind, phase, rand).map((voice) => schedule(context, noise, voice));
    mix(context, voices).connect(merger, 0, channel);
  });
  const rendered = await context.startRendering();
  return variants.map(({ kind, phase }, channel) => {
    const samples = levelAndTrim(rendered.getChannelData(channel), levelTarget(profile, kind, phase));
    const buffer = context.createBuffer(1, samples.length, RENDER_RATE);
    buffer.copyToChannel(samples, 0);
    return buffer;
  });
}

// Chromium (156) adds up the connections into one input in an order that
// changes from run to run, so equal renders differed by one float step in
// thousands of samples. Two inputs commute exactly, so the voices are summed
// in pairs through unity gain stages.
function mix(context, stages) {
  let level = stages;
  while (level.length > 1) {
    const next = [];
    for (let i = 0; i < level.length; i += 2) {
      if (i + 1 === level.length) {
        next.push(level[i]);
      } else {
        const sum = context.createGain();
        level[i].connect(sum);
        level[i + 1].connect(sum);
        next.push(sum);
      }
    }
    level = next;
  }
  return level[0];
}

// The table is the first thing a seed draws, so it is the same for every
// switch: each seed's table is made once for the page (seeds 1 to 10 in use)
// and shared by every render, as buffers may be, across contexts.
const noiseBuffers = new Map();

function noiseBufferFor(seed) {
  let buffer = noiseBuffers.get(seed);
  if (!buffer) {
    buffer = new AudioBuffer({ length: NOISE_FRAMES, sampleRate: RENDER_RATE, numberOfChannels: 1 });
    buffer.copyToChannel(noiseTable(seed), 0);
    noiseBuffers.set(seed, buffer);
  }
  return buffer;
}

/** One second of white noise from the seed's first 44100 draws; every burst reads it. */
export function noiseTable(seed) {
  return signedDraws(seed, new Float32Array(NOISE_FRAMES));
}

/**
 * Scales samples in place so the largest magnitude is target, then returns
 * them from LEAD_IN_FRAMES before the first sample that reaches 2 % of
 * target (a view; the whole array when that is within the first frames).
 * A silent render is returned untouched.
 */
export function levelAndTrim(samples, target) {
  let peak = 0;
  for (let i = 0; i < samples.length; i++) peak = Math.max(peak, Math.abs(samples[i]));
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
