// Playing: keys typed on the page, keys from the native hook and presses on an
// illustration all go to native playback once the banks are uploaded, else to
// the page's own fallback player.
import { kindFor } from './key-kind.js';
import { resetKeys, visualize } from './keyboard.js';
import { showNotice } from './notices.js';
import { audio, bridge, state } from './page-state.js';

const PLAY_FAILED = 'Audio could not play. Check your output device and try again.';

const localHeld = new Set();

function play(id, kind, up) {
  const playHere = () => audio.play(id, state.settings.volume, kind, up, state.settings.variation);
  if (!state.native) {
    playHere();
    return;
  }
  // Native playback answers false while its output is lost (until it is
  // reopened) or before its bank arrives: the page's own player covers.
  bridge
    .play(id, kind, up)
    .then((played) => {
      if (played === false) playHere();
    })
    .catch(() => {});
}

function playOrReport(id, kind, up) {
  try {
    play(id, kind, up);
  } catch {
    showNotice(PLAY_FAILED);
  }
}

/** Plays the selected sound when the rules allow: ready, and unless previewing, on and (for releases) releases on. */
export function strike(kind = 'key', up = false, preview = false) {
  if (!state.ready) return;
  if (!preview && (!state.settings.enabled || (up && !state.settings.release))) return;
  playOrReport(state.settings.sound, kind, up);
}

/** One key event from the native hook; the native half has played it already when it says so. */
export function playNativeKey(payload) {
  if (!payload.native) strike(payload.kind, payload.up);
  visualize(payload.code, payload.up);
}

// Space and Enter on a sound card belong to the card, not to the typing sounds.
const isActivationKey = (event) => event.key === ' ' || event.key === 'Enter' || event.code === 'Space';
const onCard = (event) => event.target instanceof Element && event.target.closest('.sound-card') !== null;

export function listenToLocalKeys() {
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.repeat || localHeld.has(event.code)) return;
      if (isActivationKey(event) && onCard(event)) return;
      localHeld.add(event.code);
      strike(kindFor(event.code));
      visualize(event.code, false);
    },
    true,
  );
  document.addEventListener(
    'keyup',
    (event) => {
      if (isActivationKey(event) && onCard(event)) return;
      if (localHeld.delete(event.code)) strike(kindFor(event.code), true);
      visualize(event.code, true);
    },
    true,
  );
  // A key released while the window is away never reaches the page; start clean.
  const reset = () => {
    localHeld.clear();
    resetKeys();
  };
  window.addEventListener('blur', reset);
  document.addEventListener('visibilitychange', reset);
}

/**
 * Makes `element` sound like a key under the pointer. With `onSelect` it also
 * answers Space, Enter and clicks, and selects on release. Presses here sound
 * even while sounds are paused.
 */
export function pressable(element, soundId, onSelect) {
  let down = false;
  const press = () => {
    if (down) return;
    down = true;
    element.classList.add('pressing');
    if (!state.native) audio.init().catch(() => {});
    playOrReport(soundId(), 'key', false);
  };
  const release = () => {
    if (!down) return;
    down = false;
    element.classList.remove('pressing');
    if (state.settings.release) playOrReport(soundId(), 'key', true);
  };
  element.addEventListener('pointerdown', (event) => {
    if (event.button === 0) press();
  });
  for (const type of ['pointerup', 'pointerleave', 'pointercancel', 'blur']) element.addEventListener(type, release);
  if (!onSelect) return;
  element.addEventListener('keydown', (event) => {
    if (!isActivationKey(event)) return;
    event.preventDefault();
    if (!event.repeat) press();
  });
  element.addEventListener('keyup', (event) => {
    if (!isActivationKey(event)) return;
    event.preventDefault();
    release();
    onSelect();
  });
  element.addEventListener('click', (event) => {
    // Assistive technology clicks without a pointer: give it the press sound too.
    if (event.detail === 0) playOrReport(soundId(), 'key', false);
    onSelect();
  });
}
