// Imported sound packs (a community format: a folder or .zip with config.json
// and recordings). Only the desktop program has them: the native half reads,
// decodes, keeps and plays a pack; the page lists the packs, removes one when
// asked, and hands it a pack's files as base64 chunks before asking it to
// import them. Limits are checked from the files' sizes before any is read.
import { ask } from './ask.js';
import { choose, setRemoveAction, showCategory } from './library.js';
import { messageOf, showError, showInfo } from './notices.js';
import { $, bridge, entryOf, render, state } from './page-state.js';

export const PACK_LIMITS = Object.freeze({
  files: 5000,
  fileBytes: 64 * 1024 * 1024,
  totalBytes: 256 * 1024 * 1024,
  // Decoded bytes of one pack_upload call.
  chunkBytes: 4 * 1024 * 1024,
});
// A quicker import never shows its progress: it would only flash.
export const PROGRESS_DELAY_MS = 500;
// Notes (keys left out) shown in the notice; the rest are counted.
const NOTES_SHOWN = 6;

const TEXT = {
  removeTitle: (name) => `Remove ${name}?`,
  removeText: 'Plinkmoor forgets the pack and its recordings. The folder or zip you imported it from stays as it is.',
  removed: (name) => `${name} was removed.`,
  desktopOnly: 'Sound packs are imported in the Plinkmoor desktop program.',
  busy: 'A pack is being imported; wait until it is done.',
  empty: (name) => `${name} was not imported: it holds no files.`,
  tooMany: (name) => `${name} was not imported: it has more than 5,000 files.`,
  tooLarge: (name) => `${name} was not imported: it is over 256 MiB.`,
  fileTooLarge: (name, file) => `${name} was not imported: ${file} is over 64 MiB.`,
  unreadable: (name, file) => `${name} was not imported: ${file} could not be read.`,
  failed: (name, why) => `${name} was not imported: ${why}`,
  imported: (name) => `${name} was imported and selected.`,
  leftOut: (notes, more) => ` Left out: ${notes.join(' ')}${more ? ` And ${more} more.` : ''}`,
  reading: (percent) => `Reading the pack: ${percent}%`,
  decodingStart: 'Decoding the pack…',
  decoding: (done, total) => `Decoding ${done} of ${total} files`,
};

/** Takes a new list of the packs and redraws. A list may come bare or as { packs }. */
export function applyPacks(payload) {
  const list = Array.isArray(payload) ? payload : payload?.packs;
  state.packs = Array.isArray(list) ? list.filter((pack) => pack && typeof pack.id === 'string') : [];
  render();
}

/** Asks, then removes a pack; a selected pack's fallback is said by the native half's notice. */
export async function confirmRemove(id) {
  const name = entryOf(id).name;
  const selected = state.settings.sound === id;
  const done = await ask({
    title: TEXT.removeTitle(name),
    text: TEXT.removeText,
    confirm: 'Remove',
    danger: true,
    accept: async () => {
      await bridge.removePack(id);
      return true;
    },
  });
  if (!done) return false;
  applyPacks(state.packs.filter((pack) => pack.id !== id));
  if (!selected) showInfo(TEXT.removed(name));
  return true;
}

// ---- import ----

// The import under way: its token and what its progress shows.
let running = null;

/** A failure whose text is already the whole sentence for the user. */
class Refusal extends Error {}

function showProgress() {
  if (!running) return;
  const { text, value, max } = running.progress;
  const bar = $('pack-progress-bar');
  if (running.shown) {
    if ($('pack-progress-text').textContent !== text) $('pack-progress-text').textContent = text;
    if (value === null) bar.removeAttribute('value');
    else {
      bar.max = max;
      bar.value = value;
    }
  }
}

function setProgress(text, value = null, max = 1) {
  running.progress = { text, value, max };
  showProgress();
}

function startProgress(token) {
  running = { token, shown: false, progress: { text: TEXT.reading(0), value: 0, max: 100 } };
  running.timer = setTimeout(() => {
    running.shown = true;
    showProgress();
    $('pack-progress').hidden = false;
  }, PROGRESS_DELAY_MS);
}

function endProgress() {
  clearTimeout(running?.timer);
  running = null;
  $('pack-progress').hidden = true;
  $('pack-progress-text').textContent = '';
}

/** The native half's decoding progress of the import under way. */
function onImportProgress(payload) {
  if (!running || payload?.upload !== running.token) return;
  const done = Number(payload.done) || 0;
  const total = Number(payload.total) || 0;
  if (total > 0) setProgress(TEXT.decoding(done, total), done, total);
}

/** A blob's bytes as base64, read by the browser itself. */
function base64Of(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).slice(String(reader.result).indexOf(',') + 1));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

/** Refuses a pack over the limits, from its files' sizes alone. */
function checkLimits(title, files) {
  if (files.length === 0) throw new Refusal(TEXT.empty(title));
  if (files.length > PACK_LIMITS.files) throw new Refusal(TEXT.tooMany(title));
  let total = 0;
  for (const { name, file } of files) {
    // A zip is one file: what it holds the native half measures.
    if (files.length > 1 && file.size > PACK_LIMITS.fileBytes) throw new Refusal(TEXT.fileTooLarge(title, name));
    total += file.size;
  }
  if (total > PACK_LIMITS.totalBytes) throw new Refusal(TEXT.tooLarge(title));
  return total;
}

/** Sends every file in order, each in chunks; an empty file is sent as one empty chunk. */
async function upload(token, title, files, total) {
  let sent = 0;
  for (const { name, file } of files) {
    for (let at = 0; at === 0 || at < file.size; at += PACK_LIMITS.chunkBytes) {
      const slice = file.slice(at, at + PACK_LIMITS.chunkBytes);
      let data;
      try {
        data = await base64Of(slice);
      } catch {
        throw new Refusal(TEXT.unreadable(title, name));
      }
      await bridge.packUpload(token, name, data);
      sent += slice.size;
      setProgress(TEXT.reading(Math.floor((sent * 100) / Math.max(total, 1))), sent, Math.max(total, 1));
    }
  }
}

function importedNotice(name, notes) {
  const list = Array.isArray(notes) ? notes.map(String) : [];
  if (list.length === 0) return TEXT.imported(name);
  const shown = list.slice(0, NOTES_SHOWN).map((note) => (/[.!?]$/.test(note) ? note : `${note}.`));
  return TEXT.imported(name) + TEXT.leftOut(shown, list.length - shown.length);
}

/**
 * Imports a pack: title names it to the user (the zip's or the folder's name),
 * files are [{ name: relative path or zip file name, file: Blob }]. Says what
 * came of it in the notice or the error strip; resolves to the new pack or null.
 */
export async function importPack(title, files) {
  showError('');
  if (!bridge) {
    showError(TEXT.desktopOnly);
    return null;
  }
  if (running) {
    showError(TEXT.busy);
    return null;
  }
  const token = crypto.randomUUID();
  startProgress(token);
  try {
    const total = checkLimits(title, files);
    await upload(token, title, files, total);
    setProgress(TEXT.decodingStart);
    const { pack, notes } = await bridge.packImport(token);
    if (!state.packs.some(({ id }) => id === pack.id)) applyPacks([...state.packs, pack]);
    endProgress();
    choose(pack.id);
    showCategory('packs');
    showInfo(importedNotice(pack.name, notes));
    return pack;
  } catch (failure) {
    endProgress();
    showError(failure instanceof Refusal ? failure.message : TEXT.failed(title, messageOf(failure)));
    return null;
  }
}

/** The desktop program's pack events; the list itself comes with the state. */
export function listenToPacks() {
  bridge.onPacks(applyPacks);
  bridge.onPackImportProgress(onImportProgress);
}

export function mountPacks() {
  setRemoveAction(confirmRemove);
}
