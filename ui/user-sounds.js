// The user's own sounds and the designer's draft. Inside the desktop program
// the native half keeps, renders and plays them (every call goes through the
// bridge); the browser preview keeps them in page storage under the same
// rules and renders them with the synthesis module.
import { SOUNDS, builtInRecipe, numbersOf, recipePicture, recordOf } from './audio.js';
import { showInfo } from './notices.js';
import { DRAFT, audio, bridge, entryOf, render, state, userSoundOf } from './page-state.js';
import { DEFAULT_SETTINGS } from './settings-defaults.js';
import { update } from './settings.js';
import { prepareSelected } from './sounds.js';

export const MAX_USER_SOUNDS = 32;
/** A sound file larger than this is refused before it is read. */
export const MAX_FILE_BYTES = 64 * 1024;
export const FILE_FORMAT = 'plinkmoor-sound';
const STORE_KEY = 'plinkmoor-user-sounds';
// The picture's rate for originals in the preview: any output rate draws alike.
const PICTURE_RATE = 48000;

const TEXT = {
  noName: 'Give the sound a name.',
  noRoom: `You have ${MAX_USER_SOUNDS} sounds of your own, the most Plinkmoor keeps. Delete one to make room.`,
  noRecipe: 'This is not a sound recipe.',
  tooLarge: 'This file is over 64 KiB; a Plinkmoor sound file is far smaller.',
  notJson: 'This file is not a Plinkmoor sound file (it is not JSON).',
  wrongFormat: 'This file is not a Plinkmoor sound file.',
  version: (version) => `This sound file has version ${JSON.stringify(version)}; Plinkmoor reads version 1.`,
  unknown: 'There is no such sound of your own.',
  deleted: (name) => `${name} was deleted; Plinkmoor plays ${SOUNDS[DEFAULT_SETTINGS.sound].name} now.`,
};

/** Takes a new list of the user's sounds and redraws. */
export function applyUserSounds(sounds) {
  state.userSounds = Array.isArray(sounds) ? sounds : [];
  render();
}

// ---- the browser preview's own store, under the native half's rules ----

// As the native half makes them: ASCII letters and digits, anything else one dash, 40 letters at most.
function slugOf(name) {
  let slug = '';
  let letters = 0;
  for (const c of name.toLowerCase()) {
    if (/[a-z0-9]/.test(c)) {
      if (letters >= 40) break;
      slug += c;
      letters++;
    } else if (slug && !slug.endsWith('-')) {
      slug += '-';
    }
  }
  return slug.replace(/-+$/, '') || 'sound';
}

function uniqueId(name, taken) {
  const stem = `my-${slugOf(name)}`;
  let id = stem;
  for (let n = 2; taken.has(id); n++) id = `${stem}-${n}`;
  return id;
}

/** A record of `sound` with its recipe held to the designer's ranges; throws for one without a recipe. */
function cleanSound(sound) {
  const recipe = sound?.profile ?? sound?.formula;
  if (!recipe || typeof recipe !== 'object' || Array.isArray(recipe)) throw new Error(TEXT.noRecipe);
  // White space runs made one space and cut to 60 characters, as the native half keeps names.
  const name =
    typeof sound.name === 'string' ? [...sound.name.trim().replace(/\s+/g, ' ')].slice(0, 60).join('').trim() : '';
  if (!name) throw new Error(TEXT.noName);
  const record = recordOf(numbersOf(sound.profile ? { profile: sound.profile } : { formula: sound.formula }));
  const fits = Object.hasOwn(SOUNDS, sound.base) && Boolean(SOUNDS[sound.base].stem) === Boolean(record.profile);
  const base = fits ? sound.base : record.profile ? 'mx-red' : DEFAULT_SETTINGS.sound;
  return { name, base, ...record };
}

function readStore() {
  try {
    const stored = JSON.parse(window.localStorage.getItem(STORE_KEY));
    if (!Array.isArray(stored)) return [];
    const sounds = [];
    for (const entry of stored.slice(0, MAX_USER_SOUNDS)) {
      try {
        const clean = cleanSound(entry);
        const taken = new Set(sounds.map(({ id }) => id));
        const id =
          typeof entry.id === 'string' && /^my-[a-z0-9-]+$/.test(entry.id) && !taken.has(entry.id)
            ? entry.id
            : uniqueId(clean.name, taken);
        sounds.push({ id, ...clean });
      } catch {
        // An entry that is not a sound is left out; the others stand.
      }
    }
    return sounds;
  } catch {
    return [];
  }
}

function writeStore(sounds) {
  window.localStorage.setItem(STORE_KEY, JSON.stringify(sounds));
  applyUserSounds(sounds);
}

function saveHere(sound) {
  const clean = cleanSound(sound);
  const sounds = [...state.userSounds];
  const at = sounds.findIndex(({ id }) => id === sound.id);
  if (at >= 0) {
    sounds[at] = { id: sound.id, ...clean };
    audio.forget(sound.id);
    writeStore(sounds);
    return sounds[at];
  }
  if (sounds.length >= MAX_USER_SOUNDS) throw new Error(TEXT.noRoom);
  const saved = { id: uniqueId(clean.name, new Set(sounds.map(({ id }) => id))), ...clean };
  writeStore([...sounds, saved]);
  return saved;
}

/** The preview's user sounds, from page storage; call before reading the settings. */
export function loadPreviewSounds() {
  applyUserSounds(readStore());
}

/**
 * A sound file's text as a sound to save ({ name, base, profile | formula });
 * throws one plain line for anything else.
 */
export function parseSoundFile(text) {
  if (new TextEncoder().encode(text).length > MAX_FILE_BYTES) throw new Error(TEXT.tooLarge);
  let file;
  try {
    file = JSON.parse(text);
  } catch {
    throw new Error(TEXT.notJson);
  }
  if (!file || typeof file !== 'object' || file.format !== FILE_FORMAT) throw new Error(TEXT.wrongFormat);
  if (file.version !== 1) throw new Error(TEXT.version(file.version));
  return cleanSound(file);
}

/** A built-in sound's recipe record, held to the designer's ranges as the native half holds it. */
function builtIn(id) {
  if (!Object.hasOwn(SOUNDS, id)) throw new Error(TEXT.unknown);
  return recordOf(numbersOf(builtInRecipe(id)));
}

function fileText(id) {
  const { name, base, profile, formula } = userSoundOf(id) ?? { name: SOUNDS[id]?.name, base: id, ...builtIn(id) };
  return `${JSON.stringify({ format: FILE_FORMAT, version: 1, name, base, profile, formula }, null, 2)}\n`;
}

// ---- what the page calls, desktop or preview ----

/** Saves a new sound (no known id) or replaces one in place; resolves to the saved sound. */
export async function saveUserSound(sound) {
  if (bridge) {
    const saved = await bridge.saveUserSound(sound);
    // The event follows; the list is right at once for the page's next step.
    if (!userSoundOf(saved.id)) applyUserSounds([...state.userSounds, saved]);
    else applyUserSounds(state.userSounds.map((other) => (other.id === saved.id ? saved : other)));
    return saved;
  }
  return saveHere(sound);
}

/**
 * Deletes a sound of the user's. When it was the selected one the selection
 * falls back to the default sound and the page says so (the native half does
 * both itself, with its notice event).
 */
export async function deleteUserSound(id) {
  if (bridge) {
    await bridge.deleteUserSound(id);
    applyUserSounds(state.userSounds.filter((sound) => sound.id !== id));
    return;
  }
  const gone = userSoundOf(id);
  if (!gone) throw new Error(TEXT.unknown);
  audio.forget(id);
  writeStore(state.userSounds.filter((sound) => sound.id !== id));
  if (state.settings.sound === id) {
    update({ sound: DEFAULT_SETTINGS.sound });
    prepareSelected();
    showInfo(TEXT.deleted(gone.name));
  }
}

/** Imports a sound file's text; resolves to the new sound. */
export async function importSoundText(text) {
  if (new TextEncoder().encode(text).length > MAX_FILE_BYTES) throw new Error(TEXT.tooLarge);
  if (bridge) return saveUserSoundFromBridge(await bridge.importSound(text));
  return saveHere(parseSoundFile(text));
}

function saveUserSoundFromBridge(sound) {
  if (!userSoundOf(sound.id)) applyUserSounds([...state.userSounds, sound]);
  return sound;
}

/** The `.plinkmoor-sound` text of any sound. */
export function exportSoundText(id) {
  return bridge ? bridge.exportSoundText(id) : Promise.resolve().then(() => fileText(id));
}

/**
 * Holds `sound` ({ base, profile | formula }) as the draft every key plays, or
 * lets it go (null). The preview renders it before it resolves.
 */
export async function setDraft(sound) {
  if (bridge) {
    await bridge.setDraft(sound);
    state.draft = sound;
    return;
  }
  state.draft = sound;
  audio.forget(DRAFT);
  if (!sound) return;
  // An original renders at the output's rate.
  if (sound.formula && !audio.rate) audio.open();
  await audio.prepare(DRAFT);
}

/** The waveform of a key press of `sound` (a recipe record): { peaks: [[low, high], ...], seconds }. */
export function soundPicture(sound, columns) {
  if (bridge) return bridge.soundPicture(sound, 'key', false, columns);
  return recipePicture(numbersOf(sound), 'key', false, columns, audio.rate || PICTURE_RATE);
}

/** The recipe record ({ base, profile | formula }) a sound id starts the designer from. */
export function startingRecord(id) {
  const own = userSoundOf(id);
  if (own) return { base: own.base, ...recordOf(numbersOf(own)) };
  return { base: id, ...builtIn(id) };
}

export const displayName = (id) => entryOf(id).name;
