// The page's audio object: the live output context, the switch banks, bank
// export for native playback and the fallback player.
import { KINDS, RENDER_RATE, VARIANTS, profileOf } from './catalogue.js';
import { ORIGINAL_UP_PITCH, originalSamples } from './originals.js';
import { renderVariants } from './render.js';

// Bank order follows the catalogue's key order: down before up; key, space, large.
const PHASES = Object.freeze(Object.keys(VARIANTS));
const KIND_ORDER = Object.freeze(Object.keys(KINDS));
// Tail samples quieter than this are cut before export.
const SILENCE = 0.0001;

/**
 * The ten variants of a switch bank in seed order: presses then releases,
 * kinds key, space, large; every switch uses seeds 1 to 10 in these places.
 */
export const BANK_VARIANTS = bankVariants();

function bankVariants() {
  const variants = [];
  for (const phase of PHASES) {
    for (const kind of KIND_ORDER) {
      for (let i = 0; i < VARIANTS[phase][kind]; i++) {
        variants.push(Object.freeze({ phase, kind, seed: variants.length + 1 }));
      }
    }
  }
  return Object.freeze(variants);
}

/**
 * Renders all ten variants of a switch at once with render(profile,
 * variants) and resolves to
 * { down: { key: [4], space: [1], large: [1] }, up: { key: [2], space: [1], large: [1] } }.
 * Any failed render fails the whole bank.
 */
export async function buildBank(profile, render = renderVariants) {
  const buffers = await render(profile, BANK_VARIANTS);
  const bank = Object.fromEntries(
    PHASES.map((phase) => [phase, Object.fromEntries(KIND_ORDER.map((kind) => [kind, []]))]),
  );
  BANK_VARIANTS.forEach(({ phase, kind }, i) => bank[phase][kind].push(buffers[i]));
  return bank;
}

export class KeyboardAudio {
  /** The live output context, created by the first init() or open(). */
  context = null;
  /**
   * The output's sample rate, at which originals are computed: set from native
   * playback's, or else learned from the first live context.
   */
  rate = 0;
  /** Original buffers by '{sound}-{kind}-{up}'. */
  buffers = new Map();
  /** Switch id to the pending or finished build of its bank. */
  banks = new Map();
  /** Switch id to its finished bank. */
  readyBanks = new Map();

  #createContext;
  #render;
  #random;

  /**
   * Every option is a seam for tests: createContext makes the live context,
   * render(profile, variants) renders a bank's variants (as renderVariants),
   * random is the fallback player's uniform source.
   */
  constructor({
    createContext = () => new AudioContext({ latencyHint: 'interactive' }),
    render = renderVariants,
    random = Math.random,
  } = {}) {
    this.#createContext = createContext;
    this.#render = render;
    this.#random = random;
  }

  /**
   * Creates the live context once, without starting it: a browser keeps it
   * suspended until the page has had a gesture, but its rate is known at once.
   */
  open() {
    if (!this.context) {
      this.context = this.#createContext();
      this.rate ||= this.context.sampleRate;
    }
    return this.context;
  }

  /** Creates the live context once and makes sure it runs. */
  async init() {
    const context = this.open();
    if (context.state === 'suspended') await context.resume();
  }

  /** True while the live context runs, so the fallback player can sound. */
  get running() {
    return this.context?.state === 'running';
  }

  /**
   * Switch: the shared build of its bank (one per switch; a failed build is
   * forgotten so the next call starts afresh). Original: computes its six
   * buffers once the live output's rate is known, otherwise nothing.
   */
  prepare(sound) {
    const profile = profileOf(sound);
    if (!profile) {
      try {
        if (this.rate) {
          for (const kind of KIND_ORDER) {
            this.original(sound, kind, false);
            this.original(sound, kind, true);
          }
        }
        return Promise.resolve();
      } catch (error) {
        return Promise.reject(error);
      }
    }
    let build = this.banks.get(sound);
    if (!build) {
      build = buildBank(profile, this.#render).then(
        (bank) => {
          this.readyBanks.set(sound, bank);
          return bank;
        },
        (error) => {
          this.banks.delete(sound);
          throw error;
        },
      );
      this.banks.set(sound, build);
    }
    return build;
  }

  /** The cached buffer of an original at the live output's rate. */
  original(sound, kind = 'key', up = false) {
    const key = `${sound}-${kind}-${up}`;
    let buffer = this.buffers.get(key);
    if (!buffer) {
      if (!this.rate) throw new Error('Audio is not initialized');
      const samples = originalSamples(sound, kind, up, this.rate);
      buffer = new AudioBuffer({ length: samples.length, sampleRate: this.rate, numberOfChannels: 1 });
      buffer.copyToChannel(samples, 0);
      this.buffers.set(key, buffer);
    }
    return buffer;
  }

  /**
   * A prepared sound as one block for native playback:
   * { rate, upPitch, parts: [[up, kind, length], ...], samples: Float32Array }.
   * Throws when a switch is not ready or, for an original, before the live output's rate is known.
   */
  exportBank(sound) {
    const parts = [];
    const kept = [];
    const add = (up, kind, buffer) => {
      const data = buffer.getChannelData(0);
      let end = data.length;
      while (end > 1 && Math.abs(data[end - 1]) < SILENCE) end--;
      parts.push([up, kind, end]);
      kept.push(data.subarray(0, end));
    };
    let rate;
    let upPitch;
    if (profileOf(sound)) {
      const bank = this.readyBanks.get(sound);
      if (!bank) throw new Error(`${sound} is not prepared`);
      rate = RENDER_RATE;
      upPitch = 1;
      for (const phase of PHASES) {
        for (const kind of KIND_ORDER) {
          for (const buffer of bank[phase][kind]) add(phase === 'up', kind, buffer);
        }
      }
    } else {
      if (!this.rate) throw new Error('Audio is not initialized');
      rate = this.rate;
      upPitch = ORIGINAL_UP_PITCH;
      for (const kind of KIND_ORDER) {
        add(false, kind, this.original(sound, kind, false));
        add(true, kind, this.original(sound, kind, true));
      }
    }
    const samples = new Float32Array(kept.reduce((total, part) => total + part.length, 0));
    let at = 0;
    for (const part of kept) {
      samples.set(part, at);
      at += part.length;
    }
    return { rate, upPitch, parts, samples };
  }

  /**
   * Plays a sound on the live context at volume 0 to 100. Returns false, and
   * plays nothing, while the context is missing or not running (a resume is
   * started; the keystroke is dropped rather than played late) or while a
   * switch's bank is not ready.
   */
  play(sound, volume, kind = 'key', up = false, variation = true) {
    const context = this.context;
    if (!context || context.state !== 'running') {
      this.init().catch(() => {});
      return false;
    }
    let buffer;
    let pitch = 1;
    if (profileOf(sound)) {
      const bank = this.readyBanks.get(sound);
      if (!bank) return false;
      const variants = bank[up ? 'up' : 'down'][kind];
      buffer = variants[variation ? Math.floor(this.#random() * variants.length) : 0];
    } else {
      buffer = this.original(sound, kind, up);
      if (up) pitch = ORIGINAL_UP_PITCH;
    }
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.playbackRate.value = pitch * (variation ? 0.96 + this.#random() * 0.08 : 1);
    const gain = context.createGain();
    gain.gain.value = (volume / 100) ** 1.5;
    source.connect(gain).connect(context.destination);
    source.onended = () => {
      source.disconnect();
      gain.disconnect();
    };
    source.start();
    return true;
  }
}
