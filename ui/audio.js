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
  switchEntry,
} from './audio/catalogue.js';
export { seeded, seededAfter, signedDraws } from './audio/random.js';
export { LANDING_LIMIT, landingTime, levelTarget, switchVoices } from './audio/recipe.js';
export { LEAD_IN_FRAMES, RENDER_FRAMES, levelAndTrim, noiseTable, renderSwitch, renderVariants } from './audio/render.js';
export { ORIGINAL_UP_PITCH, isOriginal, originalLength, originalSamples } from './audio/originals.js';
export { BANK_VARIANTS, KeyboardAudio, buildBank } from './audio/keyboard-audio.js';
