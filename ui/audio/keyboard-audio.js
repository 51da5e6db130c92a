// The browser preview's player: its live output context and the banks it
// plays, rendered by the synthesis module (synth.js). Inside the desktop
// program the native half renders and plays, and the page uses none of this.
import { KINDS, ORIGINALS, RENDER_RATE, VARIANTS } from './catalogue.js';
import { renderBank } from './synth.js';

const PHASES = Object.freeze(Object.keys(VARIANTS));
const KIND_ORDER = Object.freeze(Object.keys(KINDS));
const ORIGINAL_IDS = new Set(ORIGINALS.map(({ id }) => id));

export class KeyboardAudio {
  /** The live output context, created by the first init() or open(). */
  context = null;
  /** The live output's sample rate, at which originals are computed; known once the context exists. */
  rate = 0;
  /** Sound id to the pending or finished build of its bank. */
  banks = new Map();
  /** Sound id to its finished bank: { upPitch, down: { key: [AudioBuffer], ... }, up: { ... } }. */
  readyBanks = new Map();

  #createContext;
  #render;
  #random;

  /**
   * Every option is a seam for tests: createContext makes the live context,
   * render(id, originalRate) renders a bank (as renderBank), random is the
   * player's uniform source.
   */
  constructor({
    createContext = () => new AudioContext({ latencyHint: 'interactive' }),
    render = renderBank,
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

  /** True while the live context runs, so the player can sound. */
  get running() {
    return this.context?.state === 'running';
  }

  /**
   * The shared build of a sound's bank (one per sound; a failed build is
   * forgotten so the next call starts afresh). Originals are computed at the
   * live output's rate, so open() comes first for them; a switch renders at
   * its own rate and needs no context.
   */
  prepare(sound) {
    let build = this.banks.get(sound);
    if (!build) {
      if (ORIGINAL_IDS.has(sound) && !this.rate) return Promise.reject(new Error('Audio is not initialized'));
      build = Promise.resolve()
        .then(() => this.#render(sound, this.rate || RENDER_RATE))
        .then((rendered) => {
          const bank = toBuffers(rendered);
          // A build forgotten meanwhile (its recipe changed) leaves no bank behind.
          if (this.banks.get(sound) === build) this.readyBanks.set(sound, bank);
          return bank;
        })
        .catch((error) => {
          if (this.banks.get(sound) === build) this.banks.delete(sound);
          throw error;
        });
      this.banks.set(sound, build);
    }
    return build;
  }

  /** Drops a sound's bank, built or building, so the next prepare() renders it afresh. */
  forget(sound) {
    this.banks.delete(sound);
    this.readyBanks.delete(sound);
  }

  /**
   * Plays a sound on the live context at volume 0 to 100. Returns false, and
   * plays nothing, while the context is missing or not running (a resume is
   * started; the keystroke is dropped rather than played late) or while the
   * sound's bank is not ready.
   */
  play(sound, volume, kind = 'key', up = false, variation = true) {
    const context = this.context;
    if (!context || context.state !== 'running') {
      this.init().catch(() => {});
      return false;
    }
    const bank = this.readyBanks.get(sound);
    if (!bank) return false;
    const variants = bank[up ? 'up' : 'down'][kind];
    const buffer = variants[variation ? Math.floor(this.#random() * variants.length) : 0];
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.playbackRate.value = (up ? bank.upPitch : 1) * (variation ? 0.96 + this.#random() * 0.08 : 1);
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

/** A rendered bank as AudioBuffers by phase and kind, in the render's variant order. */
function toBuffers({ rate, upPitch, parts }) {
  const bank = { upPitch };
  for (const phase of PHASES) bank[phase] = Object.fromEntries(KIND_ORDER.map((kind) => [kind, []]));
  for (const { phase, kind, samples } of parts) {
    const buffer = new AudioBuffer({ length: samples.length, sampleRate: rate, numberOfChannels: 1 });
    buffer.copyToChannel(samples, 0);
    bank[phase][kind].push(buffer);
  }
  return bank;
}
