// Importing: a sound file from the library's Import button (a file picker), a
// sound pack from Import pack (a .zip or a folder), or any of them dropped
// anywhere on the window. The window never navigates to a dropped file; a
// sound file over 64 KiB, and a pack over its limits, are refused before
// they are read.
import { showCategory } from './library.js';
import { messageOf, showError, showInfo } from './notices.js';
import { $, bridge } from './page-state.js';
import { PACK_LIMITS, importPack } from './packs.js';
import { MAX_FILE_BYTES, importSoundText } from './user-sounds.js';

const TEXT = {
  imported: (name) => `${name} was imported; it is in My sounds.`,
  tooLarge: (file) => `${file} is over 64 KiB; a Plinkmoor sound file is far smaller.`,
  failed: (file, why) => `${file} was not imported: ${why}`,
  configAlone: 'A pack is imported whole: drop its folder or its .zip, not its config.json.',
  unreadable: (name) => `${name} was not imported: its files could not be listed.`,
};

/** Imports one sound file; says what came of it in the notice or the error strip. */
export async function importFile(file) {
  showError('');
  if (file.size > MAX_FILE_BYTES) {
    showError(TEXT.tooLarge(file.name));
    return null;
  }
  try {
    const sound = await importSoundText(await file.text());
    showCategory('mine');
    showInfo(TEXT.imported(sound.name));
    return sound;
  } catch (failure) {
    showError(TEXT.failed(file.name, messageOf(failure)));
    return null;
  }
}

const isZip = (file) => /\.zip$/i.test(file.name);

/** A zip is uploaded as one file under its own name. */
const importZip = (file) => importPack(file.name, [{ name: file.name, file }]);

/** Files a folder picker gave: named by their paths inside the chosen folder. */
function importPickedFolder(fileList) {
  const files = [...fileList].map((file) => ({
    name: file.webkitRelativePath.split('/').slice(1).join('/'),
    file,
  }));
  const title = fileList[0]?.webkitRelativePath.split('/')[0] || 'The folder';
  return importPack(title, files);
}

const entriesOf = (reader) => new Promise((resolve, reject) => reader.readEntries(resolve, reject));
const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));

/**
 * The files under a dropped folder, named by their paths inside it. Stops
 * listing once there are more than a pack may hold, for the refusal to say so.
 */
async function filesUnder(folder) {
  const files = [];
  const pending = [folder];
  while (pending.length > 0 && files.length <= PACK_LIMITS.files) {
    const reader = pending.shift().createReader();
    // A reader hands out its entries in batches, until an empty one.
    for (let batch = await entriesOf(reader); batch.length > 0; batch = await entriesOf(reader)) {
      for (const entry of batch) {
        if (entry.isDirectory) pending.push(entry);
        else if (entry.isFile) files.push({ name: entry.fullPath.slice(folder.fullPath.length + 1), entry });
      }
      if (files.length > PACK_LIMITS.files) break;
    }
  }
  if (files.length > PACK_LIMITS.files) return files.map(({ name }) => ({ name, file: new Blob() }));
  return Promise.all(files.map(async ({ name, entry }) => ({ name, file: await fileOf(entry) })));
}

async function importDroppedFolder(folder) {
  let files;
  try {
    files = await filesUnder(folder);
  } catch {
    showError(TEXT.unreadable(folder.name));
    return null;
  }
  return importPack(folder.name, files);
}

/** One dropped item: a pack's folder or zip, or a sound file. */
function importDropped(event) {
  const [item] = [...(event.dataTransfer.items ?? [])].filter((entry) => entry.kind === 'file');
  // The entry is only to be had during the drop event itself.
  const entry = item?.webkitGetAsEntry?.();
  if (entry?.isDirectory) return importDroppedFolder(entry);
  const [file] = event.dataTransfer.files;
  if (!file) return null;
  if (isZip(file)) return importZip(file);
  if (file.name.toLowerCase() === 'config.json') {
    showError(TEXT.configAlone);
    return null;
  }
  return importFile(file);
}

const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');

/** The Import pack button's small menu: a .zip or a folder. */
function mountPackMenu() {
  const button = $('import-pack');
  const menu = $('import-pack-menu');
  const items = [...menu.querySelectorAll('[role="menuitem"]')];
  const close = (returnFocus) => {
    if (menu.hidden) return;
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (returnFocus) button.focus();
  };
  const open = () => {
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    items[0].focus();
  };
  button.addEventListener('click', () => (menu.hidden ? open() : close(true)));
  menu.addEventListener('keydown', (event) => {
    const at = items.indexOf(document.activeElement);
    const moves = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: items.length - 1 };
    if (event.key in moves) {
      event.preventDefault();
      items[(moves[event.key] + items.length) % items.length].focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
    } else if (event.key === 'Tab') {
      close(false);
    }
  });
  menu.addEventListener('focusout', (event) => {
    if (!menu.contains(event.relatedTarget) && event.relatedTarget !== button) close(false);
  });
  document.addEventListener('pointerdown', (event) => {
    if (!menu.contains(event.target) && !button.contains(event.target)) close(false);
  });
  const picker = (item, input, take) => {
    $(item).addEventListener('click', () => {
      close(true);
      $(input).click();
    });
    $(input).addEventListener('change', async () => {
      const files = [...$(input).files];
      $(input).value = '';
      if (files.length > 0) await take(files);
    });
  };
  picker('import-pack-zip-item', 'import-pack-zip', ([file]) => importZip(file));
  picker('import-pack-folder-item', 'import-pack-folder', importPickedFolder);
}

export function mountImport() {
  const picker = $('import-file');
  $('import').addEventListener('click', () => picker.click());
  picker.addEventListener('change', async () => {
    const [file] = picker.files;
    picker.value = '';
    if (file) await importFile(file);
  });
  // Packs are the desktop program's alone.
  $('import-pack-tools').hidden = !bridge;
  mountPackMenu();
  // Without these a dropped file replaces the page in the web view.
  for (const type of ['dragenter', 'dragover']) {
    window.addEventListener(type, (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
  }
  window.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    importDropped(event);
  });
}
