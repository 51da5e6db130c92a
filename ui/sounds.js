// Preparing the sounds: the selected one first, so the page can play it, then
// every other in the background. Inside the desktop program each prepared bank
// is uploaded once, for native playback.
import { SOUNDS } from './audio.js';
import { showError } from './notices.js';
import { audio, bridge, isSwitch, render, state } from './page-state.js';

const PREPARE_FAILED = 'Could not prepare this sound. Check your audio device and try again.';

const sent = new Map();
// Banks native playback already holds, from this page's earlier life before
// the hidden window released it: neither rendered nor uploaded again.
const held = new Set();
let selection = 0;

const yieldToPage = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Uploads a prepared sound's bank once; a failed upload is forgotten so a
 * later call retries. Nothing here awaits before the upload is stored, so a
 * second call at once shares it.
 */
async function sendBank(id) {
  if (!state.native) return;
  let upload = sent.get(id);
  if (!upload) {
    const bank = audio.exportBank(id);
    upload = bridge.setBank(id, bank).catch((failure) => {
      if (sent.get(id) === upload) sent.delete(id);
      throw failure;
    });
    sent.set(id, upload);
  }
  return upload;
}

/**
 * Makes a sound playable: a switch renders offline and needs no live context;
 * an original is computed at the output's rate. Native playback gives that
 * rate; without it the first original opens the live context (which may stay
 * suspended until a gesture) to learn it. Then the bank goes to native
 * playback.
 */
async function prepareSound(id) {
  if (held.has(id)) return;
  if (!isSwitch(SOUNDS[id]) && !audio.rate) audio.open();
  await audio.prepare(id);
  await sendBank(id);
}

/** Marks the sounds whose banks native playback holds as prepared. */
export function holdBanks(ids) {
  for (const id of ids) if (id in SOUNDS) held.add(id);
}

/** Prepares the selected sound; only the newest call may mark the page ready or report. */
export async function prepareSelected() {
  const ticket = ++selection;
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
 * Renders and uploads every sound in the background, calling `onPrepared(id)`
 * once a sound is in place; settles when every sound has succeeded or failed.
 */
export async function prepareAll(onPrepared) {
  const all = [];
  for (const id of Object.keys(SOUNDS)) {
    all.push(
      prepareSound(id)
        .then(() => onPrepared(id))
        .catch(() => {}),
    );
    // Starting a switch's ten renders takes the main thread for a while (tens
    // of milliseconds each on a slow machine); let keys and clicks in between
    // rather than freezing the studio for the whole batch.
    await yieldToPage();
  }
  await Promise.all(all);
}
