// The preview button: types a short word in the selected sound, lighting its
// keys, even while sounds are paused.
import { kindFor } from './key-kind.js';
import { visualize } from './keyboard.js';
import { $, addView, audio, bridge, render, state } from './page-state.js';
import { strike } from './playing.js';

const PREVIEW_CODES = ['KeyP', 'KeyL', 'KeyI', 'KeyN', 'KeyK', 'Space', 'Enter'];
const TEXT = {
  preparing: 'Preparing sound\u2026',
  ready: 'Ready to play',
  soundOff: 'Click or press a key to turn on sound',
};

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function runPreview() {
  if (state.previewing || !state.ready) return;
  const button = $('preview');
  state.previewing = true;
  render();
  button.setAttribute('aria-busy', 'true');
  try {
    // Native playback needs no running page audio.
    if (!bridge) await audio.init();
    for (const code of PREVIEW_CODES) {
      strike(kindFor(code), false, true, code);
      visualize(code, false);
      await wait(70);
      visualize(code, true);
      await wait(45);
    }
  } catch {
    // A device that cannot start simply keeps the preview silent.
  } finally {
    state.previewing = false;
    render();
    button.removeAttribute('aria-busy');
  }
}

function noteText() {
  if (!state.ready) return TEXT.preparing;
  // The browser preview's player sounds only once the browser has let audio start.
  return bridge || audio.running ? TEXT.ready : TEXT.soundOff;
}

function draw() {
  // A status region speaks each time its text is written: write only news.
  const note = $('preview-note');
  const text = noteText();
  if (note.textContent !== text) note.textContent = text;
  $('preview').disabled = !state.ready || state.previewing;
}

export function mountPreview() {
  $('preview').addEventListener('click', runPreview);
  addView(draw);
}
