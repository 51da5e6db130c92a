// What the parts of the controller share: the page's copy of the settings and
// how far the selected sound has come, the desktop bridge, the sound player,
// and render(), which redraws every part from that state.
import { KeyboardAudio, SOUNDS, numbersOf, renderBank, renderRecipe } from './audio.js';
import { DEFAULT_SETTINGS } from './settings-defaults.js';

/** The sound id the designer's draft plays under, as the native half names it. */
export const DRAFT = 'draft';

export const state = {
  settings: { ...DEFAULT_SETTINGS },
  hookError: '',
  // Another app is full screen in front and the native half keeps quiet.
  quiet: false,
  // The native half's audio output is open (it has not opened yet, or was lost, when false).
  output: true,
  previewing: false,
  ready: false,
  // The user's own sounds, in their saved order: { id, name, base, profile | formula }.
  userSounds: [],
  // Imported sound packs, kept and played by the native half only: { id, name, keys, channels }.
  packs: [],
  // The designer's sound being heard, { base, profile | formula }, while the designer is open.
  draft: null,
};

/** window.plinkmoor from bridge.js; undefined when the page runs as a browser preview. */
export const bridge = window.plinkmoor;
export const userSoundOf = (id) => state.userSounds.find((sound) => sound.id === id);
export const packOf = (id) => state.packs.find((pack) => pack.id === id);

/** "1 key", "104 keys". */
export const keyCount = (count) => (count === 1 ? '1 key' : `${Number(count).toLocaleString('en')} keys`);

/** A bank for the browser preview's player: a user's sound and the draft render from their recipes. */
function renderAny(id, rate) {
  const own = id === DRAFT ? state.draft : userSoundOf(id);
  return own ? renderRecipe(numbersOf(own), rate) : renderBank(id, rate);
}

/** The browser preview's own player; the desktop program plays natively and never starts it. */
export const audio = new KeyboardAudio({ render: renderAny });

export const $ = (id) => document.getElementById(id);

/** The display entry of a user's sound: the colour and kind of the sound it started from. */
function userEntry(sound) {
  const base = SOUNDS[sound.base];
  return {
    name: sound.name,
    tag: 'Yours',
    description: base ? `Your sound, made from ${base.name}.` : 'Your sound.',
    color: base?.color ?? SOUNDS[DEFAULT_SETTINGS.sound].color,
    stem: sound.profile ? (base?.stem ?? base?.color) : undefined,
    own: true,
  };
}

/** The display entry of an imported pack: recorded, so it has no recipe and the page draws no switch of its own. */
function packEntry(pack) {
  const stereo = pack.channels === 2 ? ', stereo' : '';
  return {
    name: pack.name,
    tag: keyCount(pack.keys),
    description: `A recorded sound pack: ${keyCount(pack.keys)}${stereo}.`,
    color: SOUNDS[DEFAULT_SETTINGS.sound].color,
    pack: true,
  };
}

/** The display entry of any sound id; an id no longer known (a pack not listed yet) shows the default sound. */
export function entryOf(id) {
  if (Object.hasOwn(SOUNDS, id)) return SOUNDS[id];
  const own = userSoundOf(id);
  if (own) return userEntry(own);
  const pack = packOf(id);
  return pack ? packEntry(pack) : SOUNDS[DEFAULT_SETTINGS.sound];
}

export const isSwitch = (entry) => Boolean(entry?.stem);

const views = [];

/** Adds a part's drawing to render(). */
export function addView(draw) {
  views.push(draw);
}

export function render() {
  for (const draw of views) draw();
}
