// What the reference renderer takes from the catalogue, read from the one
// data file the native half builds from (resources/catalogue.json), so both
// sides render the same numbers.
const url = new URL('../../../resources/catalogue.json', import.meta.url);
const catalogue = await (await fetch(url)).json();

/** Switch sounds render at this rate whatever the output device uses. */
export const RENDER_RATE = catalogue.renderRate;

/** Kind multipliers; iteration order (key, space, large) fixes seeds and bank layout. */
export const KINDS = catalogue.kinds;

/** Rendered variants per phase and kind. */
export const VARIANTS = catalogue.variants;

/** Synthesis parameters per switch, by id. */
export const PROFILES = Object.fromEntries(catalogue.switches.map(({ id, profile }) => [id, profile]));

/** The originals' ids in catalogue order. */
export const ORIGINAL_IDS = catalogue.originals.map(({ id }) => id);

/** The originals' formulas by id, to check the reference's own constants against. */
export const FORMULAS = Object.fromEntries(catalogue.originals.map(({ id, formula }) => [id, formula]));
