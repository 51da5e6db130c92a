// Renders every buffer of every sound with the reference Web Audio code, in
// bank order (presses before releases; kinds key, space, large; seed order),
// and posts them to the server this page came from as
// /result/<engine>.f32 (float32 back to back) and /result/<engine>.json (the
// index). Then tells the runner: window.agreementDone resolves, and a
// WebKitGTK runner hears "done" or the error's text.
import { ORIGINAL_IDS, PROFILES, VARIANTS, RENDER_RATE, FORMULAS } from './reference/catalogue.js';
import { originalLength, originalSamples } from './reference/originals.js';
import { renderVariants } from './reference/render.js';

const KIND_ORDER = ['key', 'space', 'large'];
const PHASES = ['down', 'up'];
const ORIGINAL_RATE = 44100;

async function renderAll() {
  const index = [];
  const parts = [];
  let offset = 0;
  const add = (entry, samples) => {
    index.push({ ...entry, offset, frames: samples.length });
    parts.push(samples);
    offset += samples.length;
  };
  const started = performance.now();
  for (const sound of ORIGINAL_IDS) {
    // The reference keeps its own constants; they must be the catalogue's.
    const length = Math.ceil(ORIGINAL_RATE * FORMULAS[sound].duration);
    if (originalLength(sound, ORIGINAL_RATE) !== length) throw new Error(`${sound}: formula differs`);
    for (const phase of PHASES)
      for (const kind of KIND_ORDER)
        add(
          { sound, phase, kind, seed: 0, rate: ORIGINAL_RATE },
          originalSamples(sound, kind, phase === 'up', ORIGINAL_RATE),
        );
  }
  for (const [sound, profile] of Object.entries(PROFILES)) {
    const variants = [];
    let seed = 1;
    for (const phase of PHASES)
      for (const kind of KIND_ORDER)
        for (let i = 0; i < VARIANTS[phase][kind]; i++) variants.push({ phase, kind, seed: seed++ });
    const buffers = await renderVariants(profile, variants);
    variants.forEach((variant, i) => add({ sound, ...variant, rate: RENDER_RATE }, buffers[i].getChannelData(0)));
  }
  const milliseconds = performance.now() - started;
  const data = new Float32Array(offset);
  let at = 0;
  for (const samples of parts) {
    data.set(samples, at);
    at += samples.length;
  }
  return { index, data, milliseconds };
}

async function post(name, body) {
  const answer = await fetch(`/result/${name}`, { method: 'POST', body });
  if (!answer.ok) throw new Error(`posting ${name}: ${answer.status}`);
}

async function run() {
  const engine = new URLSearchParams(location.search).get('engine');
  if (!/^[a-z]+$/.test(engine ?? '')) throw new Error('no engine named');
  const { index, data, milliseconds } = await renderAll();
  await post(`${engine}.f32`, data.buffer);
  await post(`${engine}.json`, JSON.stringify({ userAgent: navigator.userAgent, milliseconds, parts: index }));
}

function tell(message) {
  window.webkit?.messageHandlers?.agreement?.postMessage(message);
}

window.agreementDone = run().then(
  () => tell('done'),
  (error) => {
    tell(`error: ${error?.stack ?? error}`);
    throw error;
  },
);
