// The preview button: types a short word in the selected sound, lighting its
// keys, even while sounds are paused.
import { kindFor } from './key-kind.js';
import { visualize } from './keyboard.js';
import { $, addView, audio, render, state } from './page-state.js';
import { strike } from './playing.js';

const PREVIEW_CODES = ['KeyP', 'KeyL', 'KeyI', 'KeyN', 'KeyK', 'Space', 'Enter'];
const TEXT = {
  preparing: 'Preparing sound\u2026',
  ready: 'Ready to play',
};

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function runPreview() {
  if (state.previewing || !state.ready) return;
  const button = $('preview');
  state.previewing = true;
  render();
  button.setAttribute('aria-busy', 'true');
  try {
    await audio.init();
    for (const code of PREVIEW_CODES) {
      strike(kindFor(code), false, true);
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

function draw() {
  $('preview-note').textContent = state.ready ? TEXT.ready : TEXT.preparing;
  $('preview').disabled = !state.ready || state.previewing;
}

export function mountPreview() {
  $('preview').addEventListener('click', runPreview);
  addView(draw);
}
