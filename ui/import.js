// Importing a sound file: the library's Import button (a file picker) or a
// file dropped anywhere on the window. The window never navigates to a
// dropped file; a file over 64 KiB is refused before it is read.
import { showCategory } from './library.js';
import { messageOf, showError, showInfo } from './notices.js';
import { $ } from './page-state.js';
import { MAX_FILE_BYTES, importSoundText } from './user-sounds.js';

const TEXT = {
  imported: (name) => `${name} was imported; it is in My sounds.`,
  tooLarge: (file) => `${file} is over 64 KiB; a Plinkmoor sound file is far smaller.`,
  failed: (file, why) => `${file} was not imported: ${why}`,
};

/** Imports one file; says what came of it in the notice or the error strip. */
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

const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');

export function mountImport() {
  const picker = $('import-file');
  $('import').addEventListener('click', () => picker.click());
  picker.addEventListener('change', async () => {
    const [file] = picker.files;
    picker.value = '';
    if (file) await importFile(file);
  });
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
    const [file] = event.dataTransfer.files;
    if (file) importFile(file);
  });
}
