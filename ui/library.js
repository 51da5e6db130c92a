// The sound library: a card per sound that plays like a key and selects on
// release, filtered by collection, name and switch type.
import { SOUNDS } from './audio.js';
import { $, addView, isSwitch, state } from './page-state.js';
import { pressable } from './playing.js';
import { update } from './settings.js';
import { prepareSelected } from './sounds.js';
import { switchArt } from './switch-art.js';

const CHECK_MARK = '<svg viewBox="0 0 24 24" focusable="false"><path d="M5.5 12.5l4.2 4.2 8.8-9.4"/></svg>';

const cards = new Map();
let category = 'switches';

function buildCards() {
  for (const [id, entry] of Object.entries(SOUNDS)) {
    const kind = isSwitch(entry) ? `${entry.tag} switch` : 'original';
    const card = document.createElement('button');
    card.type = 'button';
    card.className = 'sound-card loading';
    card.dataset.sound = id;
    card.setAttribute('aria-pressed', 'false');
    card.setAttribute('aria-label', `${entry.name}, ${kind}. Press to hear, release to select.`);
    card.innerHTML =
      `<span class="card-art">${switchArt(entry.color, `card-${id}`)}</span>` +
      `<span class="selected-check" aria-hidden="true">${CHECK_MARK}</span>` +
      '<span class="card-copy"><span class="card-title-row"><span class="card-name"></span>' +
      '<span class="chip card-chip"></span></span><span class="card-description"></span></span>';
    card.querySelector('.card-name').textContent = entry.name;
    card.querySelector('.card-chip').textContent = isSwitch(entry) ? entry.tag : 'Original';
    card.querySelector('.card-description').textContent = entry.description;
    pressable(
      card,
      () => id,
      () => {
        if (state.settings.sound === id) return;
        update({ sound: id });
        prepareSelected();
      },
    );
    cards.set(id, card);
    $(isSwitch(entry) ? 'switch-grid' : 'sound-grid').append(card);
  }
}

/** Shows the cards of the chosen collection that match the search and switch type. */
export function filter() {
  const query = $('search').value.trim().toLowerCase();
  const type = $('switch-type').value;
  const switches = category === 'switches';
  let count = 0;
  for (const [id, card] of cards) {
    const entry = SOUNDS[id];
    const matches =
      isSwitch(entry) === switches &&
      `${entry.name} ${entry.tag}`.toLowerCase().includes(query) &&
      (!switches || type === 'all' || entry.tag === type);
    card.hidden = !matches;
    if (matches) count += 1;
  }
  $('switch-grid').hidden = !switches;
  $('sound-grid').hidden = switches;
  $('switch-type').hidden = !switches;
  $('empty').hidden = count > 0;
  $('result-count').textContent = `${count} ${switches ? 'switches' : 'sounds'}`;
  for (const segment of document.querySelectorAll('.segment')) {
    segment.setAttribute('aria-pressed', String(segment.dataset.category === category));
  }
}

/** A card leaves its loading state once its sound is in place. */
export function markPrepared(id) {
  cards.get(id)?.classList.remove('loading');
}

function draw() {
  for (const [id, card] of cards) card.setAttribute('aria-pressed', String(id === state.settings.sound));
}

export function mountLibrary() {
  buildCards();
  for (const segment of document.querySelectorAll('.segment')) {
    segment.addEventListener('click', () => {
      category = segment.dataset.category;
      filter();
    });
  }
  $('search').addEventListener('input', filter);
  $('switch-type').addEventListener('change', filter);
  $('reset-search').addEventListener('click', () => {
    $('search').value = '';
    $('switch-type').value = 'all';
    filter();
    $('search').focus();
  });
  addView(draw);
}
