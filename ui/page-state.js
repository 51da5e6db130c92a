// What the parts of the controller share: the page's copy of the settings and
// how far the selected sound has come, the desktop bridge, the sound player,
// and render(), which redraws every part from that state.
import { KeyboardAudio, SOUNDS } from './audio.js';
import { DEFAULT_SETTINGS } from './settings-defaults.js';

export const state = {
  settings: { ...DEFAULT_SETTINGS },
  hookError: '',
  // Another app is full screen in front and the native half keeps quiet.
  quiet: false,
  // The native half's audio output is open (it has not opened yet, or was lost, when false).
  output: true,
  previewing: false,
  ready: false,
};

/** window.plinkmoor from bridge.js; undefined when the page runs as a browser preview. */
export const bridge = window.plinkmoor;
/** The browser preview's own player; the desktop program plays natively and never starts it. */
export const audio = new KeyboardAudio();

export const $ = (id) => document.getElementById(id);
export const entryOf = (id) => SOUNDS[id] ?? SOUNDS[DEFAULT_SETTINGS.sound];
export const isSwitch = (entry) => Boolean(entry.stem);

const views = [];

/** Adds a part's drawing to render(). */
export function addView(draw) {
  views.push(draw);
}

export function render() {
  for (const draw of views) draw();
}
