// The synthesis for the browser preview: the native half's own renderer
// (src/synth) built as WebAssembly and served beside the page as synth.wasm,
// so the preview plays the very samples the desktop program plays. Inside the
// desktop program the native half renders and the page never loads this.
import { KINDS, SOUND_IDS } from './catalogue.js';
import { RECIPE_KINDS } from './recipe.js';

const MODULE_URL = new URL('../synth.wasm', import.meta.url);
// The layout of a rendered bank in the module's memory (src/synth/wasm/bank_layout.h).
const HEADER_BYTES = 24;
// A picture in the module's memory: f64 seconds, u32 columns, u32 unused, then (f32 low, f32 high) per column.
const PICTURE_HEADER_BYTES = 16;
const PART_BYTES = 16;
const PHASES = Object.freeze(['down', 'up']);
const KIND_NAMES = Object.freeze(Object.keys(KINDS));

let loading = null;

/** The running module, loaded once; a failed load is forgotten so a later call tries again. */
export function loadSynth() {
  loading ??= WebAssembly.instantiateStreaming(fetch(MODULE_URL)).then(
    ({ instance }) => {
      instance.exports._initialize();
      return instance.exports;
    },
    (error) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/**
 * Copies the bank the module wrote at `address` out of its memory:
 * { rate, upPitch, parts: [{ phase: 'down' | 'up', kind, seed, samples: Float32Array }] }.
 */
export function decodeBank(buffer, address) {
  const view = new DataView(buffer, address);
  const count = view.getUint32(16, true);
  const parts = [];
  let at = address + HEADER_BYTES + count * PART_BYTES;
  for (let i = 0; i < count; i++) {
    const record = HEADER_BYTES + i * PART_BYTES;
    const length = view.getUint32(record + 8, true);
    parts.push({
      phase: PHASES[view.getUint32(record, true)],
      kind: KIND_NAMES[view.getUint32(record + 4, true)],
      seed: view.getUint32(record + 12, true),
      samples: new Float32Array(buffer.slice(at, at + length * 4)),
    });
    at += length * 4;
  }
  return { rate: view.getFloat64(0, true), upPitch: view.getFloat64(8, true), parts };
}

/**
 * Renders every variant of a sound, each part's silent tail cut as native
 * playback holds it. An original is computed at `originalRate` Hz; a switch
 * renders at the catalogue's render rate whatever that is.
 */
export async function renderBank(id, originalRate) {
  const position = SOUND_IDS.indexOf(id);
  if (position < 0) throw new Error(`Unknown sound: ${id}`);
  const synth = await loadSynth();
  const address = synth.plinkmoor_render(position, originalRate);
  if (!address) throw new Error(`Could not render ${id} at ${originalRate} Hz`);
  return decodeBank(synth.memory.buffer, address);
}

/** Writes a recipe's numbers where the module reads them. */
function passNumbers(synth, numbers) {
  const address = synth.plinkmoor_recipe_numbers(numbers.length);
  if (!address) throw new Error('The synthesis module took no recipe');
  new Float64Array(synth.memory.buffer, address, numbers.length).set(numbers);
}

/**
 * Renders every variant of a recipe ({ kind: 'switch' | 'formula', numbers },
 * recipe.js) as renderBank renders a built-in sound: the very samples the
 * native half renders for the same numbers.
 */
export async function renderRecipe({ kind, numbers }, originalRate) {
  const synth = await loadSynth();
  passNumbers(synth, numbers);
  const address = synth.plinkmoor_render_recipe(RECIPE_KINDS[kind], numbers.length, originalRate);
  if (!address) throw new Error(`Could not render this recipe at ${originalRate} Hz`);
  return decodeBank(synth.memory.buffer, address);
}

/**
 * The waveform of a recipe's first variant of (key kind, phase) as `columns`
 * [low, high] pairs: { peaks, seconds }, as the native half's sound_picture answers.
 */
export async function recipePicture({ kind, numbers }, keyKind, up, columns, originalRate) {
  const synth = await loadSynth();
  passNumbers(synth, numbers);
  const address = synth.plinkmoor_picture(
    RECIPE_KINDS[kind],
    numbers.length,
    KIND_NAMES.indexOf(keyKind),
    up ? 1 : 0,
    columns,
    originalRate,
  );
  if (!address) throw new Error('Could not draw this recipe');
  const view = new DataView(synth.memory.buffer, address);
  const count = view.getUint32(8, true);
  const values = new Float32Array(
    synth.memory.buffer.slice(address + PICTURE_HEADER_BYTES, address + PICTURE_HEADER_BYTES + count * 8),
  );
  const peaks = [];
  for (let i = 0; i < count; i++) peaks.push([values[2 * i], values[2 * i + 1]]);
  return { peaks, seconds: view.getFloat64(0, true) };
}
