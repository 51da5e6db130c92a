// Prepares sounds the way the interface does at start-up: the selected sound
// first and alone, then every sound at once. Times are milliseconds since the
// page started loading.
import { KeyboardAudio, SOUND_IDS, SWITCHES } from '/audio.js';

const loaded = performance.now();

async function measure(selected) {
  const audio = new KeyboardAudio();
  await audio.init();
  const initialized = performance.now();
  await audio.prepare(selected);
  if (!SWITCHES.some((row) => row.id === selected)) audio.exportBank(selected); // an original is computed here
  const selectedReady = performance.now();
  await Promise.all(SOUND_IDS.map((id) => audio.prepare(id)));
  const allReady = performance.now();
  const renders = SWITCHES.filter((row) => row.id !== selected).length * 10;
  return {
    loaded,
    initialized,
    selectedReady,
    allReady,
    renders,
    rendersPerSecond: renders / ((allReady - selectedReady) / 1000),
  };
}

/** Resolves to the figures of this page load. */
export const result = measure(new URLSearchParams(location.search).get('sound') || 'cream');
