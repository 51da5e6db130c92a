// Sound for the page: the catalogue, the synthesis module (browser preview
// only) and KeyboardAudio, the browser preview's player.
export {
  KINDS,
  ORIGINALS,
  RENDER_RATE,
  SOUNDS,
  SOUND_IDS,
  SWITCHES,
  SWITCH_TYPES,
  VARIANTS,
} from './audio/catalogue.js';
export { decodeBank, loadSynth, recipePicture, renderBank, renderRecipe } from './audio/synth.js';
export { DESIGNER, builtInRecipe, numbersOf, recordOf, shownValue, storedValue } from './audio/recipe.js';
export { KeyboardAudio } from './audio/keyboard-audio.js';
