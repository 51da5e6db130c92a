// The catalogue: every sound the user can choose and its display data, read
// from resources/catalogue.json (served beside the page as a module, so the
// page, the native half and its WebAssembly build share one file). The
// synthesis numbers in it are for the renderer; the page keeps none of them.
import catalogue from '../catalogue-data.js';

/** Switch sounds render at this rate whatever the output device uses. */
export const RENDER_RATE = catalogue.renderRate;

/** Kind multipliers; iteration order (key, space, large) fixes seeds and bank layout. */
export const KINDS = deepFreeze(structuredClone(catalogue.kinds));

/** Rendered variants per phase and kind. */
export const VARIANTS = deepFreeze(structuredClone(catalogue.variants));

/** The four formula sounds, in catalogue order. */
export const ORIGINALS = deepFreeze(
  catalogue.originals.map(({ id, name, tag, description, color }) => ({ id, name, tag, description, color })),
);

/** The twenty switches, named by stem colour, in catalogue order. */
export const SWITCHES = deepFreeze(
  catalogue.switches.map(({ id, name, type, feel, stem }) => ({ id, name, type, feel, stem })),
);

/** Switch types in the order the type filter offers them. */
export const SWITCH_TYPES = deepFreeze([...catalogue.switchTypes]);

/** The display entry of a switch row: its type is the tag, its stem the colour. */
function switchEntry(row) {
  return {
    name: row.name,
    tag: row.type,
    description: row.feel.replace('bottom-out', 'finish'),
    color: row.stem,
    stem: row.stem,
  };
}

/** Display entries keyed by identifier: the four originals, then the twenty switches. */
export const SOUNDS = deepFreeze(
  Object.fromEntries([
    ...ORIGINALS.map(({ id, ...entry }) => [id, entry]),
    ...SWITCHES.map((row) => [row.id, switchEntry(row)]),
  ]),
);

/** All twenty-four identifiers in catalogue order. */
export const SOUND_IDS = Object.freeze(Object.keys(SOUNDS));

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}
