// Playing: inside the desktop program keys typed on the page and presses on an
// illustration go to native playback (which also sounds the keys its hook
// hears); the browser preview plays them with its own player.
import { kindFor } from './key-kind.js';
import { resetKeys, visualize } from './keyboard.js';
import { showError } from './notices.js';
import { DRAFT, audio, bridge, render, state } from './page-state.js';

const PLAY_FAILED = 'Audio could not play. Check your output device and try again.';
// A sound asked for while the live context was still starting plays once it
// runs, unless the start took so long that the sound would come late.
const WAKE_GRACE_MS = 250;
// A finger on a card presses it after this long without moving away; a tap
// that ends sooner plays press and release on lifting. Scrolls start within it.
const TOUCH_PRESS_DELAY_MS = 120;
const TOUCH_SLOP_PX = 10;
const TAP_HOLD_MS = 70;

const localHeld = new Set();

function playPreview(id, kind, up) {
  try {
    // A sound not prepared yet renders now, for the next key.
    if (!audio.play(id, state.settings.volume, kind, up, state.settings.variation)) audio.prepare(id).catch(() => {});
  } catch {
    showError(PLAY_FAILED);
  }
}

/** Plays one sound with the browser preview's player, starting it first if need be. */
function playHere(id, kind, up) {
  if (audio.running) {
    playPreview(id, kind, up);
    return;
  }
  // Only a gesture lets a browser start audio, and the gesture's own sound
  // would otherwise be lost while the context starts.
  const asked = performance.now();
  audio.init().then(
    () => {
      if (performance.now() - asked <= WAKE_GRACE_MS) playPreview(id, kind, up);
    },
    () => {},
  );
}

/**
 * Plays one sound: through native playback inside the desktop program, which
 * has nothing to play while its output is lost (the page says so and waits
 * for the output to return), else with the browser preview's player.
 */
export function playSound(id, kind, up, code) {
  if (!bridge) {
    playHere(id, kind, up);
    return;
  }
  if (!state.output) return;
  bridge.play(id, kind, up, code).catch(() => {});
}

/**
 * Starts the browser preview's live audio now if the browser allows it, and
 * otherwise on the first pointer press or key press that lets it start;
 * redraws once it runs.
 */
export function wakeAudioOnGesture() {
  const gestures = ['pointerdown', 'keydown'];
  const wake = () => {
    audio.init().then(
      () => {
        for (const type of gestures) document.removeEventListener(type, wake, true);
        render();
      },
      () => {},
    );
  };
  for (const type of gestures) document.addEventListener(type, wake, true);
  wake();
}

/**
 * Plays the selected sound, or the designer's draft while it is open, when the
 * rules allow: ready, and unless previewing, on and (for releases) releases on.
 * code names the key (an imported pack plays each key's own recording).
 */
export function strike(kind = 'key', up = false, preview = false, code = undefined) {
  if (!state.ready && !state.draft) return;
  if (!preview && (!state.settings.enabled || (up && !state.settings.release))) return;
  playSound(state.draft ? DRAFT : state.settings.sound, kind, up, code);
}

/**
 * One key event from the native hook, which the native half sounds itself: the
 * page only lights the key. A key a setting declined (sounds off, quiet) leaves
 * the board still; its release still lets go of a key lit before.
 */
export function playNativeKey(payload) {
  if (payload.outcome === 'declined' && !payload.up) return;
  visualize(payload.code, payload.up);
}

// Space and Enter press a card; arrows, Home and End move among the cards and move the slider.
const isActivationKey = (event) => event.key === ' ' || event.key === 'Enter' || event.code === 'Space';
const MOVE_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

/** Keys the focused control acts on itself; they are not typing and make no typing sound. */
function ownedByControl(event) {
  if (!(event.target instanceof Element)) return false;
  if (event.target.closest('.sound-card')) return isActivationKey(event) || MOVE_KEYS.has(event.key);
  return event.target.matches('input[type="range"], select') && MOVE_KEYS.has(event.key);
}

export function listenToLocalKeys() {
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.repeat || localHeld.has(event.code) || ownedByControl(event)) return;
      localHeld.add(event.code);
      strike(kindFor(event.code), false, false, event.code || undefined);
      visualize(event.code, false);
    },
    true,
  );
  document.addEventListener(
    'keyup',
    (event) => {
      if (ownedByControl(event)) return;
      if (localHeld.delete(event.code)) strike(kindFor(event.code), true, false, event.code || undefined);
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
 * even while sounds are paused. A finger presses only once it is clearly not
 * starting a scroll: after a short still moment, or on lifting.
 */
export function pressable(element, soundId, onSelect) {
  let down = false;
  let touch = null; // a finger down whose press is still held back
  const press = () => {
    if (down) return;
    down = true;
    element.classList.add('pressing');
    // Also wakes the page's own player, when a press is the page's first gesture.
    playSound(soundId(), 'key', false);
  };
  const release = (quiet = false) => {
    if (!down) return;
    down = false;
    element.classList.remove('pressing');
    if (!quiet && state.settings.release) playSound(soundId(), 'key', true);
  };
  const forgetTouch = () => {
    clearTimeout(touch?.timer);
    touch = null;
  };
  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    if (event.pointerType !== 'touch') {
      press();
      return;
    }
    forgetTouch();
    const timer = setTimeout(() => {
      touch = null;
      press();
    }, TOUCH_PRESS_DELAY_MS);
    touch = { id: event.pointerId, x: event.clientX, y: event.clientY, timer };
  });
  element.addEventListener('pointermove', (event) => {
    if (!touch || event.pointerId !== touch.id) return;
    if (Math.hypot(event.clientX - touch.x, event.clientY - touch.y) > TOUCH_SLOP_PX) forgetTouch();
  });
  element.addEventListener('pointerup', () => {
    if (!touch) {
      release();
      return;
    }
    // A quick tap: the press it held back, then the release a moment later.
    forgetTouch();
    press();
    setTimeout(release, TAP_HOLD_MS);
  });
  element.addEventListener('pointercancel', (event) => {
    // The browser took the finger for a scroll: that was no key press.
    forgetTouch();
    release(event.pointerType === 'touch');
  });
  // A finger always ends with pointerup or pointercancel; its pointerleave comes after.
  element.addEventListener('pointerleave', (event) => {
    if (event.pointerType !== 'touch') release();
  });
  element.addEventListener('blur', () => release());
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
    if (event.detail === 0) playSound(soundId(), 'key', false);
    onSelect();
  });
}
