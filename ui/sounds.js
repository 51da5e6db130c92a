// Preparing the sounds. Inside the desktop program the native half renders
// every bank itself, so the page prepares nothing and a sound is ready at
// once. The browser preview renders with the synthesis module: the selected
// sound first, so the page can play it, then every other in the background.
import { SOUNDS, loadSynth } from './audio.js';
import { showError } from './notices.js';
import { audio, bridge, entryOf, isSwitch, render, state } from './page-state.js';

const PREPARE_FAILED = 'Could not prepare this sound. Check your audio device and try again.';

let selection = 0;

// A timer nested this deep waits at least 4 ms, a tenth of all the renders
// together; scheduler.yield, where there is one, lets input in without that.
const yieldToPage = () =>
  globalThis.scheduler?.yield ? globalThis.scheduler.yield() : new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Makes a sound playable in the browser preview: a switch renders at its own
 * rate and needs no live context; an original is computed at the output's
 * rate, so the first one opens the live context (which may stay suspended
 * until a gesture) to learn it.
 */
async function prepareSound(id) {
  // The module's fetch and compile run while the live context starts.
  loadSynth().catch(() => {});
  if (!isSwitch(entryOf(id)) && !audio.rate) audio.open();
  await audio.prepare(id);
}

/** Prepares the selected sound; only the newest call may mark the page ready or report. */
export async function prepareSelected() {
  const ticket = ++selection;
  if (bridge) {
    state.ready = true;
    render();
    return true;
  }
  const sound = state.settings.sound;
  state.ready = false;
  render();
  try {
    await prepareSound(sound);
    if (ticket !== selection) return false;
    state.ready = true;
    render();
    return true;
  } catch {
    if (ticket === selection) showError(PREPARE_FAILED);
    return false;
  }
}

/**
 * Prepares every sound in the background, calling `onPrepared(id)` once a
 * sound is in place; settles when every sound has succeeded or failed.
 */
export async function prepareAll(onPrepared) {
  if (bridge) {
    for (const id of Object.keys(SOUNDS)) onPrepared(id);
    return;
  }
  const all = [];
  for (const id of Object.keys(SOUNDS)) {
    all.push(
      prepareSound(id)
        .then(() => onPrepared(id))
        .catch(() => {}),
    );
    // A switch's bank takes the main thread for several milliseconds (tens on
    // a slow machine); let keys and clicks in between rather than freezing the
    // studio for the whole batch.
    await yieldToPage();
  }
  await Promise.all(all);
}
