// The page's copy of the settings: a change shows at once and is saved in
// order, to the native half or, in a browser preview, to page storage.
import { SOUNDS } from './audio.js';
import { messageOf, showError } from './notices.js';
import { bridge, render, state } from './page-state.js';
import { DEFAULT_SETTINGS, normalizeSettings } from './settings-defaults.js';
import { prepareSelected } from './sounds.js';

const PREVIEW_KEY = 'plinkmoor-preview';
// A refused change is never shown as kept: the strip says it was not saved.
const SAVE_FAILED = 'Settings not saved: ';

let saveQueue = Promise.resolve();

function save(patch) {
  if (bridge) return bridge.update(patch);
  window.localStorage.setItem(PREVIEW_KEY, JSON.stringify(state.settings));
  return undefined;
}

/**
 * Shows the change at once and queues its save behind the earlier ones. After
 * a failed save the page takes the native settings back, so it never shows a
 * value the native half refused. While that re-read keeps failing, the queue
 * stays failed: later saves are skipped and each retries the re-read.
 */
export function update(patch) {
  state.settings = { ...state.settings, ...patch };
  render();
  saveQueue = saveQueue
    .then(() => save(patch))
    .catch(async (failure) => {
      showError(SAVE_FAILED + messageOf(failure));
      if (!bridge) return;
      const fresh = await bridge.getState();
      applySettings(fresh.settings);
    });
  // The chain itself reports through the banner; keep a failed tail from
  // being reported again as an unhandled rejection.
  saveQueue.catch(() => {});
  return saveQueue;
}

/**
 * Takes settings from the native half, the one way they come in after
 * start-up; a changed sound is prepared again so the page never reports
 * ready, or a failure, for a sound no longer selected.
 */
export function applySettings(settings) {
  const previous = state.settings.sound;
  state.settings = settings;
  render();
  if (settings.sound !== previous) prepareSelected();
}

/**
 * A browser preview's settings: what it stored last, each member checked as
 * the native half checks its file. A record naming no known sound (built in
 * or the preview's own, read before) is not ours and is ignored whole.
 */
export function storedPreviewSettings() {
  try {
    const stored = JSON.parse(window.localStorage.getItem(PREVIEW_KEY));
    const ids = [...Object.keys(SOUNDS), ...state.userSounds.map(({ id }) => id)];
    if (stored && typeof stored === 'object' && ids.includes(stored.sound)) return normalizeSettings(stored, ids);
  } catch {
    // Unreadable storage or text: the defaults stand.
  }
  return { ...DEFAULT_SETTINGS };
}
