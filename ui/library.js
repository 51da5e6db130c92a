// The sound library: a card per sound that plays like a key and selects on
// release, filtered by collection (switches, originals, the user's own,
// imported packs, which also carry a Remove button) and
// by a search of name, type, description and id. Each collection is one
// single-choice group: Tab reaches one card, the arrow keys move among the
// shown cards and choose. A card's context menu (right click, the menu key or
// Shift+F10) offers what can be done with its sound.
import { SOUNDS, SWITCH_TYPES } from './audio.js';
import { $, addView, bridge, entryOf, packOf, state } from './page-state.js';
import { playSound, pressable } from './playing.js';
import { update } from './settings.js';
import { prepareSelected } from './sounds.js';
import { switchArt } from './switch-art.js';

const CHECK_MARK = '<svg viewBox="0 0 24 24" focusable="false"><path d="M5.5 12.5l4.2 4.2 8.8-9.4"/></svg>';
const COLLECTIONS = Object.freeze({
  switches: { grid: 'switch-grid', one: 'switch', many: 'switches', shownOne: 'switch', shown: 'switches' },
  originals: { grid: 'sound-grid', one: 'original', many: 'originals', shownOne: 'sound', shown: 'sounds' },
  mine: { grid: 'my-grid', one: 'sound of yours', many: 'sounds of yours', shownOne: 'sound', shown: 'sounds' },
  packs: { grid: 'pack-grid', one: 'pack', many: 'packs', shownOne: 'pack', shown: 'packs' },
});
const EMPTY = Object.freeze({
  title: 'No sounds found',
  text: 'Try another name or switch type.',
  noneYetTitle: 'No sounds of your own yet',
  noneYetText: 'Choose any sound and press Design to shape your own, or import a sound file.',
  noPacksTitle: 'No imported packs yet',
  noPacksText: 'Import a sound pack (a folder or .zip with its config.json), or drop one on the window.',
  packsElsewhereTitle: 'No imported packs here',
  packsElsewhereText: 'Sound packs are imported in the Plinkmoor desktop program.',
});

const cards = new Map();
let category = 'switches';
// The lists of the user's sounds and of the packs the cards were last built from.
let builtFrom = null;
let packsBuiltFrom = null;
// What the menu offers for a sound: [{ label, run(id) }], set by the designer.
let menuActions = () => [];
// What a pack's Remove button does, set by the packs' module.
let removeAction = () => {};

const collectionOf = (id) => {
  if (Object.hasOwn(SOUNDS, id)) return SOUNDS[id].stem ? 'switches' : 'originals';
  return packOf(id) ? 'packs' : 'mine';
};
// What is shown or hidden for a card: a pack's card sits in an item with its Remove button.
const holderOf = (card) => card.closest('.pack-item') ?? card;
const cardsIn = (grid) => [...grid.querySelectorAll('.sound-card')];
const shownIn = (grid) => cardsIn(grid).filter((card) => !holderOf(card).hidden);

/** Selects a sound, built in or the user's, as a card does. */
export function choose(id) {
  if (state.settings.sound === id) return;
  update({ sound: id });
  prepareSelected();
}

/** The type filter offers the catalogue's switch types, in its order, after "All types". */
function buildTypeOptions() {
  const select = $('switch-type');
  for (const type of SWITCH_TYPES) select.add(new Option(type, type));
}

function makeCard(id) {
  const entry = entryOf(id);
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
  card.querySelector('.card-chip').textContent = entry.own || entry.pack || entry.stem ? entry.tag : 'Original';
  card.querySelector('.card-description').textContent = entry.description;
  pressable(
    card,
    () => id,
    () => choose(id),
  );
  card.addEventListener('keydown', (event) => moveFrom(card, event));
  card.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    openMenu(card, event.button === 2 ? event : null);
  });
  cards.set(id, card);
  return card;
}

function buildCards() {
  for (const id of Object.keys(SOUNDS)) $(COLLECTIONS[collectionOf(id)].grid).append(makeCard(id));
}

/** A pack's card with its Remove button beside it (a button cannot hold another). */
function makePackItem(pack) {
  const item = document.createElement('div');
  item.className = 'pack-item';
  const card = makeCard(pack.id);
  // The native half plays packs; nothing to wait for here.
  card.classList.remove('loading');
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'text-button pack-remove';
  remove.textContent = 'Remove';
  remove.setAttribute('aria-label', `Remove ${pack.name}`);
  remove.addEventListener('click', () => removeAction(pack.id));
  item.append(card, remove);
  return item;
}

/**
 * Makes the cards of one list match it: new ones added, renamed ones redrawn,
 * gone ones removed; the focus stays on the card it was on.
 */
function syncCards(grid, list, make) {
  const focused = document.activeElement?.closest?.('.sound-card');
  const focusedId = grid.contains(focused) ? focused.dataset.sound : null;
  for (const card of cardsIn(grid)) cards.delete(card.dataset.sound);
  grid.replaceChildren(...list.map(make));
  if (focusedId) cards.get(focusedId)?.focus();
}

function syncListCards() {
  if (builtFrom === state.userSounds && packsBuiltFrom === state.packs) return;
  if (builtFrom !== state.userSounds) {
    builtFrom = state.userSounds;
    syncCards($('my-grid'), state.userSounds, (sound) => {
      const card = makeCard(sound.id);
      // Their banks render when chosen; nothing to wait for here.
      card.classList.remove('loading');
      return card;
    });
  }
  if (packsBuiltFrom !== state.packs) {
    packsBuiltFrom = state.packs;
    syncCards($('pack-grid'), state.packs, makePackItem);
  }
  filter();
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
  if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
    event.preventDefault();
    openMenu(card, null);
    return;
  }
  const move = MOVES[event.key];
  if (!move || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  if (event.repeat) return;
  const shown = shownIn(card.closest('.sound-grid'));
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
  const counts = { switches: 0, originals: 0, mine: 0, packs: 0 };
  for (const [id, card] of cards) {
    const entry = entryOf(id);
    const collection = collectionOf(id);
    const matches =
      matchesQuery(id, entry, query) && (collection !== 'switches' || type === 'all' || entry.tag === type);
    holderOf(card).hidden = !(matches && collection === category);
    if (matches) counts[collection] += 1;
  }
  for (const [name, { grid }] of Object.entries(COLLECTIONS)) $(grid).hidden = name !== category;
  const count = counts[category];
  $('switch-type').hidden = category !== 'switches';
  $('empty').hidden = count > 0;
  const [title, text] = emptyWords();
  const noneYet = title !== EMPTY.title;
  $('empty-title').textContent = title;
  $('empty-text').textContent = text;
  $('reset-search').hidden = noneYet && !query;
  const names = COLLECTIONS[category];
  $('result-count').textContent = count === 1 ? `1 ${names.shownOne}` : `${count} ${names.shown}`;
  // With none of the user's own yet, the empty state invites; it does not point elsewhere.
  showOtherCollection(count === 0 && !(noneYet && !query) ? counts : null);
  for (const segment of document.querySelectorAll('.segment')) {
    segment.setAttribute('aria-pressed', String(segment.dataset.category === category));
  }
  rove();
}

/** The empty state's title and text: an invitation when the collection has nothing at all yet. */
function emptyWords() {
  if (category === 'mine' && state.userSounds.length === 0) return [EMPTY.noneYetTitle, EMPTY.noneYetText];
  if (category === 'packs' && state.packs.length === 0) {
    return bridge ? [EMPTY.noPacksTitle, EMPTY.noPacksText] : [EMPTY.packsElsewhereTitle, EMPTY.packsElsewhereText];
  }
  return [EMPTY.title, EMPTY.text];
}

let otherMatch = 'originals';

/** In the empty state, how many sounds of another collection match: "3 originals match". */
function showOtherCollection(counts) {
  const button = $('empty-other');
  const other = counts && Object.keys(COLLECTIONS).find((name) => name !== category && counts[name] > 0);
  button.hidden = !other;
  if (!other) return;
  otherMatch = other;
  const count = counts[other];
  const names = COLLECTIONS[other];
  button.textContent = count === 1 ? `1 ${names.one} matches` : `${count} ${names.many} match`;
}

/** Tab reaches one card per group: the chosen one when shown, else the first shown. */
function rove() {
  for (const { grid } of Object.values(COLLECTIONS)) {
    const shown = shownIn($(grid));
    const stop = shown.find((card) => card.dataset.sound === state.settings.sound) ?? shown[0];
    for (const card of cardsIn($(grid))) card.tabIndex = card === stop ? 0 : -1;
  }
}

/** A card leaves its loading state once its sound is in place. */
export function markPrepared(id) {
  cards.get(id)?.classList.remove('loading');
}

function draw() {
  syncListCards();
  for (const [id, card] of cards) card.setAttribute('aria-checked', String(id === state.settings.sound));
  rove();
}

/** Shows a collection: 'switches', 'originals', 'mine' or 'packs'. */
export function showCategory(name) {
  category = name;
  filter();
}

// ---- the card menu ----

function closeMenu(returnFocus) {
  const menu = $('card-menu');
  if (menu.hidden) return;
  menu.hidden = true;
  if (returnFocus) cards.get(menu.dataset.sound)?.focus();
}

/** Opens the menu of a card's sound beside the pointer, or under the card from the keyboard. */
function openMenu(card, pointer) {
  const menu = $('card-menu');
  const id = card.dataset.sound;
  // The menu key may bring both its keydown and a contextmenu event.
  if (!menu.hidden && menu.dataset.sound === id) return;
  menu.dataset.sound = id;
  menu.setAttribute('aria-label', `${entryOf(id).name}: actions`);
  menu.replaceChildren(
    ...menuActions(id).map(({ label, run }) => {
      const item = document.createElement('button');
      item.type = 'button';
      item.className = 'menu-item';
      item.setAttribute('role', 'menuitem');
      item.tabIndex = -1;
      item.textContent = label;
      item.addEventListener('click', () => {
        closeMenu(true);
        run(id);
      });
      return item;
    }),
  );
  menu.hidden = false;
  const box = card.getBoundingClientRect();
  const width = menu.offsetWidth;
  const height = menu.offsetHeight;
  const x = pointer ? pointer.clientX : box.left + 16;
  const y = pointer ? pointer.clientY : box.top + 40;
  menu.style.left = `${Math.max(8, Math.min(x, window.innerWidth - width - 8)) + window.scrollX}px`;
  menu.style.top = `${Math.max(8, Math.min(y, window.innerHeight - height - 8)) + window.scrollY}px`;
  menu.firstElementChild?.focus();
}

function mountMenu() {
  const menu = $('card-menu');
  menu.addEventListener('keydown', (event) => {
    const items = [...menu.children];
    const at = items.indexOf(document.activeElement);
    const moves = {
      ArrowDown: at + 1,
      ArrowUp: at - 1,
      Home: 0,
      End: items.length - 1,
    };
    if (event.key in moves) {
      event.preventDefault();
      items[(moves[event.key] + items.length) % items.length].focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      closeMenu(true);
    } else if (event.key === 'Tab') {
      closeMenu(false);
    }
  });
  menu.addEventListener('focusout', (event) => {
    if (!menu.contains(event.relatedTarget)) closeMenu(false);
  });
  document.addEventListener('pointerdown', (event) => {
    if (!menu.contains(event.target)) closeMenu(false);
  });
}

/** What the card menu offers for a sound id: [{ label, run(id) }]. */
export function setMenuActions(actions) {
  menuActions = actions;
}

/** What a pack card's Remove button does: run(id). */
export function setRemoveAction(run) {
  removeAction = run;
}

export function mountLibrary() {
  buildTypeOptions();
  buildCards();
  mountMenu();
  for (const segment of document.querySelectorAll('.segment')) {
    segment.addEventListener('click', () => showCategory(segment.dataset.category));
  }
  $('search').addEventListener('input', filter);
  $('switch-type').addEventListener('change', filter);
  $('empty-other').addEventListener('click', () => showCategory(otherMatch));
  $('reset-search').addEventListener('click', () => {
    $('search').value = '';
    $('switch-type').value = 'all';
    filter();
    $('search').focus();
  });
  addView(draw);
}
