// A sound's recipe as the designer sees it: one number per control of the
// catalogue's `designer` table, in its order, each held to its range; and
// back to the JSON record (`profile` or `formula`) the native half keeps.
// The synthesis module takes the same numbers in the same order.
import catalogue from '../catalogue-data.js';

/** The controls of each recipe kind: { key, group, label, unit, min, max, step, scale?, choices? }. */
export const DESIGNER = deepFreeze(structuredClone(catalogue.designer));

/** Recipe kinds as the synthesis module numbers them. */
export const RECIPE_KINDS = Object.freeze({ switch: 0, formula: 1 });

// Where a switch without a click or a ring starts: the level at 0, the rest
// where a typical clicky switch or plate has it.
const QUIET = Object.freeze({ 'click.freq': 3600, 'click.release': 0.5, 'ring.decay': 0.02 });

const BASES = new Map([
  ...catalogue.switches.map((row) => [row.id, { profile: row.profile }]),
  ...catalogue.originals.map((row) => [row.id, { formula: row.formula }]),
]);

/** The recipe record of a built-in sound: { profile } or { formula }; undefined for another id. */
export const builtInRecipe = (id) => BASES.get(id);

/** `value` held to control `control`'s range; not a number: the low end. */
export function clampTo(control, value) {
  const number = typeof value === 'boolean' ? Number(value) : value;
  if (typeof number !== 'number' || Number.isNaN(number)) return control.min;
  return Math.min(control.max, Math.max(control.min, number));
}

function valueAt(record, key) {
  let value = record;
  for (const part of key.split('.')) value = value?.[part];
  return value;
}

/**
 * The numbers of a recipe record ({ profile } or { formula }, as a user sound
 * or a catalogue entry holds it): { kind: 'switch' | 'formula', numbers }.
 */
export function numbersOf(record) {
  const kind = record.profile ? 'switch' : 'formula';
  const recipe = record.profile ?? record.formula ?? {};
  const numbers = DESIGNER[kind].map((control) => {
    let value = valueAt(recipe, control.key);
    if (control.choices) value = Math.max(0, control.choices.indexOf(value));
    if (value === undefined && kind === 'switch') value = QUIET[control.key] ?? 0;
    return clampTo(control, value ?? 0);
  });
  return { kind, numbers };
}

/**
 * The JSON record of a recipe's numbers: { profile } or { formula }. A switch
 * keeps its click and ring even at level 0, so a control moved while they
 * are silent is not lost; the native half treats them as absent then.
 */
export function recordOf({ kind, numbers }) {
  const recipe = {};
  DESIGNER[kind].forEach((control, index) => {
    const value = clampTo(control, numbers[index]);
    const path = control.key.split('.');
    let holder = recipe;
    for (const [at, part] of path.slice(0, -1).entries()) {
      holder[part] ??= /^\d+$/.test(path[at + 1]) ? [] : {};
      holder = holder[part];
    }
    const last = path.at(-1);
    if (control.choices) holder[last] = control.choices[Math.round(value)];
    else if (control.unit === 'switch') holder[last] = value >= 0.5;
    else holder[last] = value;
  });
  return kind === 'switch' ? { profile: recipe } : { formula: recipe };
}

/** What a control shows for a stored number: stored * scale, rounded to its step's decimals. */
export function shownValue(control, value) {
  const shown = value * (control.scale ?? 1);
  const decimals = (String(control.step).split('.')[1] ?? '').length;
  return Number(shown.toFixed(decimals));
}

/** The stored number of a value shown by a control. */
export const storedValue = (control, shown) => clampTo(control, shown / (control.scale ?? 1));

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}
