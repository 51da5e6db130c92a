// Sound synthesis for the page: the catalogue, the switch renderer, the
// originals, and KeyboardAudio (banks, export, fallback player).
export {
  KINDS,
  ORIGINALS,
  PROFILES,
  RENDER_RATE,
  SOUNDS,
  SOUND_IDS,
  SWITCHES,
  SWITCH_TYPES,
  VARIANTS,
  profileOf,
} from './audio/catalogue.js';
export { seeded, seededAfter } from './audio/random.js';
export { levelTarget, switchVoices } from './audio/recipe.js';
export { levelAndTrim, noiseTable, renderSwitch, renderVariants } from './audio/render.js';
export { originalLength, originalSamples } from './audio/originals.js';
export { BANK_VARIANTS, KeyboardAudio, buildBank } from './audio/keyboard-audio.js';
