// The sound library: a card per sound that plays like a key and selects on
// release, filtered by collection and by a search of name, type, description
// and id. Each collection is one single-choice group: Tab reaches one card,
// the arrow keys move among the shown cards and choose.
import { SOUNDS, SWITCH_TYPES } from './audio.js';
import { $, addView, isSwitch, state } from './page-state.js';
import { playSound, pressable } from './playing.js';
import { update } from './settings.js';
import { prepareSelected } from './sounds.js';
import { switchArt } from './switch-art.js';

const CHECK_MARK = '<svg viewBox="0 0 24 24" focusable="false"><path d="M5.5 12.5l4.2 4.2 8.8-9.4"/></svg>';
const COLLECTIONS = Object.freeze({
  switches: { grid: 'switch-grid', one: 'switch', many: 'switches' },
  originals: { grid: 'sound-grid', one: 'original', many: 'originals' },
});

const cards = new Map();
let category = 'switches';

const collectionOf = (entry) => (isSwitch(entry) ? 'switches' : 'originals');

function choose(id) {
  if (state.settings.sound === id) return;
  update({ sound: id });
  prepareSelected();
}

/** The type filter offers the catalogue's switch types, in its order, after "All types". */
function buildTypeOptions() {
  const select = $('switch-type');
  for (const type of SWITCH_TYPES) select.add(new Option(type, type));
}

function buildCards() {
  for (const [id, entry] of Object.entries(SOUNDS)) {
    const card = document.createElement('button');
    card.type = 'button';
    card.className = 'sound-card loading';
    card.dataset.sound = id;
    card.setAttribute('role', 'radio');
    card.setAttribute('aria-checked', 'false');
    card.setAttribute('aria-describedby', 'card-hint');
    card.tabIndex = -1;
    // The card is named by its own visible text; the spaces keep the parts apart in that name.
    card.innerHTML =
      `<span class="card-art">${switchArt(entry.color, `card-${id}`)}</span>` +
      `<span class="selected-check" aria-hidden="true">${CHECK_MARK}</span>` +
      '<span class="card-copy"><span class="card-title-row"><span class="card-name"></span> ' +
      '<span class="chip card-chip"></span></span> <span class="card-description"></span></span>';
    card.querySelector('.card-name').textContent = entry.name;
    card.querySelector('.card-chip').textContent = isSwitch(entry) ? entry.tag : 'Original';
    card.querySelector('.card-description').textContent = entry.description;
    pressable(
      card,
      () => id,
      () => choose(id),
    );
    card.addEventListener('keydown', (event) => moveFrom(card, event));
    cards.set(id, card);
    $(COLLECTIONS[collectionOf(entry)].grid).append(card);
  }
}

const MOVES = Object.freeze({
  ArrowRight: (at) => at + 1,
  ArrowDown: (at) => at + 1,
  ArrowLeft: (at) => at - 1,
  ArrowUp: (at) => at - 1,
  Home: () => 0,
  End: (_, count) => count - 1,
});

/** Arrow keys, Home and End: focus and choose another shown card of the same group, wrapping around. */
function moveFrom(card, event) {
  const move = MOVES[event.key];
  if (!move || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  if (event.repeat) return;
  const shown = [...card.parentElement.children].filter((other) => !other.hidden);
  const count = shown.length;
  const next = shown[(move(shown.indexOf(card), count) + count) % count];
  if (!next || next === card) return;
  next.focus();
  playSound(next.dataset.sound, 'key', false);
  choose(next.dataset.sound);
}

const matchesQuery = (id, entry, query) =>
  `${entry.name} ${entry.tag} ${entry.description} ${id}`.toLowerCase().includes(query);

/** Shows the cards of the chosen collection that match the search and switch type. */
export function filter() {
  const query = $('search').value.trim().toLowerCase();
  const type = $('switch-type').value;
  const counts = { switches: 0, originals: 0 };
  for (const [id, card] of cards) {
    const entry = SOUNDS[id];
    const collection = collectionOf(entry);
    const matches =
      matchesQuery(id, entry, query) && (collection === 'originals' || type === 'all' || entry.tag === type);
    card.hidden = !(matches && collection === category);
    if (matches) counts[collection] += 1;
  }
  const switches = category === 'switches';
  const count = counts[category];
  $('switch-grid').hidden = !switches;
  $('sound-grid').hidden = switches;
  $('switch-type').hidden = !switches;
  $('empty').hidden = count > 0;
  $('result-count').textContent = `${count} ${switches ? 'switches' : 'sounds'}`;
  showOtherCollection(count === 0 ? counts[otherCategory()] : 0);
  for (const segment of document.querySelectorAll('.segment')) {
    segment.setAttribute('aria-pressed', String(segment.dataset.category === category));
  }
  rove();
}

const otherCategory = () => (category === 'switches' ? 'originals' : 'switches');

/** In the empty state, how many sounds of the other collection match: "3 originals match". */
function showOtherCollection(count) {
  const button = $('empty-other');
  const names = COLLECTIONS[otherCategory()];
  button.hidden = count === 0;
  button.textContent = count === 1 ? `1 ${names.one} matches` : `${count} ${names.many} match`;
}

/** Tab reaches one card per group: the chosen one when shown, else the first shown. */
function rove() {
  for (const { grid } of Object.values(COLLECTIONS)) {
    const shown = [...$(grid).children].filter((card) => !card.hidden);
    const stop = shown.find((card) => card.dataset.sound === state.settings.sound) ?? shown[0];
    for (const card of $(grid).children) card.tabIndex = card === stop ? 0 : -1;
  }
}

/** A card leaves its loading state once its sound is in place. */
export function markPrepared(id) {
  cards.get(id)?.classList.remove('loading');
}

function draw() {
  for (const [id, card] of cards) card.setAttribute('aria-checked', String(id === state.settings.sound));
  rove();
}

function showCategory(name) {
  category = name;
  filter();
}

export function mountLibrary() {
  buildTypeOptions();
  buildCards();
  for (const segment of document.querySelectorAll('.segment')) {
    segment.addEventListener('click', () => showCategory(segment.dataset.category));
  }
  $('search').addEventListener('input', filter);
  $('switch-type').addEventListener('change', filter);
  $('empty-other').addEventListener('click', () => showCategory(otherCategory()));
  $('reset-search').addEventListener('click', () => {
    $('search').value = '';
    $('switch-type').value = 'all';
    filter();
    $('search').focus();
  });
  addView(draw);
}
