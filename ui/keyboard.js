// The live keyboard: a 75 % board of 84 keys that lights each key as it goes
// down, and the "Last key" well listing the keys held right now.

const key = (code, label, units = 1, role = 'alpha') => Object.freeze({ code, label, units, role });
const mod = (code, label, units = 1) => key(code, label, units, 'mod');
const letters = (chars) => [...chars].map((c) => key(`Key${c}`, c));

/** Six rows of exactly 16 key units each, left to right. */
export const rows = Object.freeze([
  Object.freeze([
    key('Escape', 'esc', 1, 'accent'),
    ...Array.from({ length: 12 }, (_, i) => mod(`F${i + 1}`, `F${i + 1}`)),
    mod('PrintScreen', 'prt'),
    mod('Delete', 'del'),
    mod('Insert', 'ins'),
  ]),
  Object.freeze([
    key('Backquote', '`'),
    ...'1234567890'.split('').map((d) => key(`Digit${d}`, d)),
    key('Minus', '-'),
    key('Equal', '='),
    mod('Backspace', 'backspace', 2),
    mod('PageUp', 'pgup'),
  ]),
  Object.freeze([
    mod('Tab', 'tab', 1.5),
    ...letters('QWERTYUIOP'),
    key('BracketLeft', '['),
    key('BracketRight', ']'),
    key('Backslash', '\\', 1.5),
    mod('PageDown', 'pgdn'),
  ]),
  Object.freeze([
    mod('CapsLock', 'caps', 1.75),
    ...letters('ASDFGHJKL'),
    key('Semicolon', ';'),
    key('Quote', "'"),
    key('Enter', 'enter', 2.25, 'accent'),
    mod('Home', 'home'),
  ]),
  Object.freeze([
    mod('ShiftLeft', 'shift', 2.25),
    ...letters('ZXCVBNM'),
    key('Comma', ','),
    key('Period', '.'),
    key('Slash', '/'),
    mod('ShiftRight', 'shift', 1.75),
    mod('ArrowUp', '↑'),
    mod('End', 'end'),
  ]),
  Object.freeze([
    mod('ControlLeft', 'ctrl', 1.25),
    mod('MetaLeft', 'win', 1.25),
    mod('AltLeft', 'alt', 1.25),
    key('Space', '', 6.25),
    mod('AltRight', 'alt'),
    mod('Fn', 'fn'),
    mod('ControlRight', 'ctrl'),
    mod('ArrowLeft', '←'),
    mod('ArrowDown', '↓'),
    mod('ArrowRight', '→'),
  ]),
]);

const layout = new Map(rows.flat().map((k) => [k.code, k]));

// Code to key element, filled once by mountKeyboard.
const keyMap = new Map();

/** Codes shown as held, in the order they went down; also codes with no key on the board. */
const held = new Set();

/** Builds the board inside `element` (after its badge); answers the code-to-key map. */
export function mountKeyboard(element) {
  const grid = document.createElement('div');
  grid.className = 'keyboard-grid';
  for (const row of rows) {
    for (const k of row) {
      // The resting cap is a child; the lit cap (::after) repeats the label
      // from data-label, so lighting a key only swaps which of the two shows.
      const slot = document.createElement('span');
      slot.classList.add('key', `key-${k.role}`);
      if (k.label.length > 1) slot.classList.add('key-word');
      if (k.code === 'Space') slot.classList.add('key-space');
      slot.dataset.code = k.code;
      slot.dataset.label = k.label;
      slot.style.gridColumn = `span ${k.units * 4}`;
      const cap = document.createElement('span');
      cap.className = 'key-cap';
      cap.textContent = k.label;
      slot.append(cap);
      grid.append(slot);
      keyMap.set(k.code, slot);
    }
  }
  element.append(grid);
  return keyMap;
}

const nameOf = (code) => {
  if (code === 'Space') return 'Space';
  const k = layout.get(code);
  return k && k.label ? k.label : code;
};

const showHeld = () => {
  document.getElementById('current-art')?.classList.toggle('pressed', held.size > 0);
  const well = document.getElementById('last-key');
  if (well) well.textContent = held.size ? [...held].map(nameOf).join(' + ') : 'Ready';
};

/** Shows one key transition: `up` is true for a release. */
export function visualize(code, up) {
  if (!code || document.hidden) return;
  keyMap.get(code)?.classList.toggle('pressed', !up);
  if (up) held.delete(code);
  else held.add(code);
  showHeld();
}

/** Forgets every held key: nothing lit, the illustration at rest, the well reads "Ready". */
export function resetKeys() {
  held.clear();
  for (const cap of keyMap.values()) cap.classList.remove('pressed');
  showHeld();
}
