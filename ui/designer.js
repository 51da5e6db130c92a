// The designer: a modal editor that starts from a copy of any sound. Its
// controls come from the catalogue's designer table, grouped as the table
// groups them; every change is heard at once (the draft's key press) and
// drawn (the draft's waveform over the starting sound's, faint). Save names
// the sound, keeps it and selects it; Delete asks first.
import { ask } from './ask.js';
import { DESIGNER, numbersOf, recordOf, shownValue, storedValue } from './audio.js';
import { choose, setMenuActions, showCategory } from './library.js';
import { messageOf, showError, showInfo } from './notices.js';
import { $, DRAFT, bridge, entryOf, packOf, state, userSoundOf } from './page-state.js';
import { confirmRemove } from './packs.js';
import { playSound } from './playing.js';
import { prepareSelected } from './sounds.js';
import {
  deleteUserSound,
  exportSoundText,
  saveUserSound,
  setDraft,
  soundPicture,
  startingRecord,
} from './user-sounds.js';

const COLUMNS = 240;
const TEXT = {
  lead: (name) => `Starting from ${name}. Every change plays at once; type anywhere to hear it.`,
  leadOwn: 'Every change plays at once; type anywhere to hear it. Save keeps your changes.',
  nameTitle: 'Name your sound',
  nameText: 'It is kept in My sounds and plays at once.',
  renameTitle: 'Save your sound',
  deleteTitle: (name) => `Delete ${name}?`,
  deleteText: 'The sound is removed for good. Sounds you shared stay where you saved them.',
  saved: (name) => `${name} is saved and selected.`,
  deleted: (name) => `${name} was deleted.`,
  shared: (path) => `Shared as ${path}.`,
  exported: (folder) => `WAV files written to ${folder}.`,
  downloaded: (name) => `${name}.plinkmoor-sound is in your downloads.`,
  summary: (draft, start) =>
    `Key press: ${draft.ms} ms, peak ${draft.peak}%. Starting sound: ${start.ms} ms, peak ${start.peak}%.`,
  pictureLabel: (draft, start) =>
    `Waveform of a key press: ${draft.ms} ms long, peak ${draft.peak}%, ` +
    `drawn over the starting sound's, ${start.ms} ms long, peak ${start.peak}%.`,
  failed: 'This change could not be heard: ',
};

// The open session: the sound it started from and the numbers being heard.
let session = null;
let ticket = 0;

const isOpen = () => session !== null;

// ---- controls ----

const controlId = (control) => `design-${control.key.replaceAll('.', '-')}`;
const shownText = (control, value) => {
  const shown = shownValue(control, value);
  return control.unit ? `${shown} ${control.unit}` : String(shown);
};

function buildControls(kind) {
  const groups = new Map();
  for (const [index, control] of DESIGNER[kind].entries()) {
    if (!groups.has(control.group)) groups.set(control.group, []);
    groups.get(control.group).push([index, control]);
  }
  const sets = [...groups].map(([group, members]) => {
    const fieldset = document.createElement('fieldset');
    fieldset.className = 'design-group';
    const legend = document.createElement('legend');
    legend.textContent = group;
    fieldset.append(legend, ...members.map(([index, control]) => buildControl(index, control)));
    return fieldset;
  });
  $('designer-controls').replaceChildren(...sets);
}

function buildControl(index, control) {
  const row = document.createElement('div');
  row.className = 'design-control';
  const id = controlId(control);
  const label = document.createElement('label');
  label.htmlFor = id;
  label.textContent = control.label;
  let input;
  if (control.choices) {
    row.classList.add('design-choice');
    input = document.createElement('select');
    input.className = 'select';
    control.choices.forEach((choice, at) => input.add(new Option(choice[0].toUpperCase() + choice.slice(1), at)));
    row.append(label, input);
  } else if (control.unit === 'switch') {
    row.classList.add('design-switch');
    input = document.createElement('input');
    input.type = 'checkbox';
    input.className = 'toggle';
    row.append(label, input);
  } else {
    const scale = control.scale ?? 1;
    input = document.createElement('input');
    input.type = 'range';
    input.className = 'design-slider';
    input.min = String(shownValue(control, control.min));
    input.max = String(shownValue(control, control.max));
    input.step = String(control.step);
    input.dataset.scale = String(scale);
    const output = document.createElement('output');
    output.className = 'design-value';
    output.htmlFor = id;
    output.id = `${id}-value`;
    const head = document.createElement('div');
    head.className = 'design-control-head';
    head.append(label, output);
    row.append(head, input);
    // Shown while dragging; heard and drawn once let go.
    input.addEventListener('input', () => {
      session.recipe.numbers[index] = storedValue(control, Number(input.value));
      showValue(index);
    });
  }
  input.id = id;
  input.dataset.index = String(index);
  input.addEventListener('change', () => {
    session.recipe.numbers[index] = readInput(control, input);
    showValue(index);
    commit(true);
  });
  return row;
}

function readInput(control, input) {
  if (control.choices) return Number(input.value);
  if (control.unit === 'switch') return input.checked ? 1 : 0;
  return storedValue(control, Number(input.value));
}

function inputOf(index) {
  return $('designer-controls').querySelector(`[data-index="${index}"]`);
}

function showValue(index) {
  const control = DESIGNER[session.recipe.kind][index];
  const value = session.recipe.numbers[index];
  const input = inputOf(index);
  if (control.choices) input.value = String(Math.round(value));
  else if (control.unit === 'switch') input.checked = value >= 0.5;
  else {
    input.value = String(shownValue(control, value));
    const text = shownText(control, value);
    input.setAttribute('aria-valuetext', text);
    const output = $(`${input.id}-value`);
    if (output.textContent !== text) output.textContent = text;
  }
}

function showAll() {
  session.recipe.numbers.forEach((_, index) => showValue(index));
}

// ---- hearing and drawing ----

const draftRecord = () => ({ base: session.start.base, ...recordOf(session.recipe) });

/** Holds the draft as the numbers stand; plays its key press when asked; redraws its picture. */
async function commit(play) {
  const mine = ++ticket;
  const record = draftRecord();
  $('designer-error').textContent = '';
  try {
    await setDraft(record);
    if (mine !== ticket || !isOpen()) return;
    if (play) playSound(DRAFT, 'key', false);
    const picture = await soundPicture(record, COLUMNS);
    if (mine !== ticket || !isOpen()) return;
    session.picture = picture;
    drawPicture();
  } catch (failure) {
    if (mine === ticket && isOpen()) $('designer-error').textContent = TEXT.failed + messageOf(failure);
  }
}

const measure = (picture) => ({
  ms: Math.round((picture?.seconds ?? 0) * 1000),
  peak: Math.round(Math.min(1, Math.max(0, ...(picture?.peaks ?? []).flat().map(Math.abs))) * 100),
});

function drawPicture() {
  const canvas = $('designer-canvas');
  const { start, picture } = session;
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const style = getComputedStyle(canvas);
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, width, height);
  const middle = height / 2;
  const span = Math.max(start.picture?.seconds ?? 0, picture?.seconds ?? 0) || 1;
  context.fillStyle = style.getPropertyValue('--rule');
  context.fillRect(0, Math.round(middle), width, Math.max(1, ratio));
  const outline = (shape) => {
    const path = new Path2D();
    if (!shape?.peaks.length) return path;
    const step = ((shape.seconds / span) * width) / shape.peaks.length;
    // The highs left to right, then the lows back.
    const y = (value) => middle - Math.max(-1, Math.min(1, value)) * middle * 0.92;
    shape.peaks.forEach(([, high], column) => path.lineTo(column * step, Math.min(y(high), middle - ratio / 2)));
    for (let column = shape.peaks.length - 1; column >= 0; column--) {
      path.lineTo(column * step, Math.max(y(shape.peaks[column][0]), middle + ratio / 2));
    }
    path.closePath();
    return path;
  };
  const paint = (shape, color, alpha) => {
    context.globalAlpha = alpha;
    context.fillStyle = color;
    context.fill(outline(shape));
    context.globalAlpha = 1;
  };
  paint(start.picture, style.getPropertyValue('--picture-start'), 1);
  paint(picture, style.getPropertyValue('--picture-draft'), 0.85);
  // The starting sound's outline stays in sight where the new one covers it.
  context.strokeStyle = style.getPropertyValue('--picture-start-line');
  context.lineWidth = ratio;
  context.stroke(outline(start.picture));
  const [drawn, started] = [measure(picture), measure(start.picture)];
  canvas.setAttribute('aria-label', TEXT.pictureLabel(drawn, started));
  $('designer-summary').textContent = TEXT.summary(drawn, started);
}

// ---- opening and closing ----

/** Opens the designer on a copy of sound `id` (built in or the user's). */
export async function openDesigner(id) {
  if (isOpen()) return;
  const own = Boolean(userSoundOf(id));
  const start = startingRecord(id);
  const recipe = numbersOf(start);
  session = {
    id,
    own,
    opener: document.activeElement,
    start: { ...start, recipe: structuredClone(recipe), picture: null },
    recipe,
    picture: null,
  };
  const name = entryOf(id).name;
  $('designer-title').textContent = own ? `Design: ${name}` : `Design from ${name}`;
  $('designer-lead').textContent = own ? TEXT.leadOwn : TEXT.lead(name);
  $('designer-error').textContent = '';
  $('designer-status').textContent = '';
  $('designer-summary').textContent = '';
  $('designer-try').value = '';
  $('designer-delete').hidden = !own;
  // Sharing writes a file through the window's dialog; the preview offers the file as a download.
  $('designer-share').hidden = !own;
  $('designer-export').hidden = !bridge;
  buildControls(recipe.kind);
  showAll();
  $('designer').showModal();
  $('designer-controls').querySelector('input, select')?.focus();
  try {
    session.start.picture = await soundPicture(start, COLUMNS);
  } catch {
    // The starting sound is drawn behind only when it could be drawn.
  }
  if (isOpen()) await commit(false);
}

/** Closes the designer and lets the draft go; focus returns where it came from. */
function closeDesigner() {
  if (!isOpen()) return;
  const { opener } = session;
  session = null;
  ticket++;
  if ($('designer').open) $('designer').close();
  state.draft = null;
  setDraft(null).catch(() => {});
  if (opener?.isConnected) opener.focus();
}

function reset() {
  session.recipe = structuredClone(session.start.recipe);
  showAll();
  commit(true);
}

async function save() {
  const { own, id } = session;
  const saved = await ask({
    title: own ? TEXT.renameTitle : TEXT.nameTitle,
    text: TEXT.nameText,
    confirm: 'Save',
    input: own ? entryOf(id).name : `My ${entryOf(id).name}`,
    accept: (name) => saveUserSound({ ...(own ? { id } : {}), name, ...draftRecord() }),
  });
  if (!saved) {
    $('designer-save').focus();
    return;
  }
  closeDesigner();
  if (state.settings.sound === saved.id) prepareSelected();
  else choose(saved.id);
  showCategory('mine');
  showInfo(TEXT.saved(saved.name));
}

/** Asks, then deletes a user's sound; true when it was deleted. */
async function confirmDelete(id) {
  const name = entryOf(id).name;
  const selected = state.settings.sound === id;
  const done = await ask({
    title: TEXT.deleteTitle(name),
    text: TEXT.deleteText,
    confirm: 'Delete',
    danger: true,
    accept: async () => {
      await deleteUserSound(id);
      return true;
    },
  });
  // The selected sound's fallback is said by the notice that comes with it.
  if (done && !selected) showInfo(TEXT.deleted(name));
  return Boolean(done);
}

async function share(id, report) {
  try {
    if (bridge) {
      const path = await bridge.shareSound(id);
      if (path) report(TEXT.shared(path));
      return;
    }
    const text = await exportSoundText(id);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    link.download = `${entryOf(id).name}.plinkmoor-sound`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
    report(TEXT.downloaded(entryOf(id).name));
  } catch (failure) {
    showError(messageOf(failure));
  }
}

async function exportWavs(id, report) {
  try {
    const folder = await bridge.exportSoundWavs(id);
    if (folder) report(TEXT.exported(folder));
  } catch (failure) {
    showError(messageOf(failure));
  }
}

const inDesigner = (text) => {
  $('designer-status').textContent = text;
};

function menuActions(id) {
  // A pack is recorded: nothing to design from, share or render.
  if (packOf(id)) return [{ label: 'Remove…', run: () => confirmRemove(id) }];
  const own = Boolean(userSoundOf(id));
  return [
    { label: 'Design…', run: () => openDesigner(id) },
    ...(own ? [{ label: 'Share…', run: () => share(id, showInfo) }] : []),
    ...(bridge ? [{ label: 'Export WAV…', run: () => exportWavs(id, showInfo) }] : []),
    ...(own ? [{ label: 'Delete…', run: () => confirmDelete(id) }] : []),
  ];
}

export function mountDesigner() {
  const dialog = $('designer');
  $('design').addEventListener('click', () => openDesigner(state.settings.sound));
  $('designer-close').addEventListener('click', closeDesigner);
  $('designer-cancel').addEventListener('click', closeDesigner);
  $('designer-reset').addEventListener('click', reset);
  $('designer-save').addEventListener('click', save);
  $('designer-delete').addEventListener('click', async () => {
    if (await confirmDelete(session.id)) closeDesigner();
    else $('designer-delete').focus();
  });
  $('designer-share').addEventListener('click', () => share(session.id, inDesigner));
  $('designer-export').addEventListener('click', () => exportWavs(session.id, inDesigner));
  // Escape closes the designer as Cancel does.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    closeDesigner();
  });
  window.addEventListener('resize', () => {
    if (isOpen()) drawPicture();
  });
  // A theme change repaints the picture in the new colours.
  new MutationObserver(() => {
    if (isOpen()) drawPicture();
  }).observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
  setMenuActions(menuActions);
}
