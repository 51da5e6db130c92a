// The volume panel: the slider, shown as it moves and saved (with a sample
// key) when let go or moved a step by a key, the listening status beside it,
// and the top bar's badge, which says when there is no audio output.
import { $, addView, bridge, state } from './page-state.js';
import { strike } from './playing.js';
import { update } from './settings.js';

function showVolume(volume) {
  const slider = $('volume');
  slider.value = String(volume);
  slider.style.setProperty('--fill', `${slider.value}%`);
  $('volume-value').textContent = `${volume}%`;
}

function listenerStatus() {
  if (!bridge) return 'Browser preview';
  if (!state.output) return 'No audio output';
  if (state.hookError) return 'Keyboard unavailable';
  if (!state.settings.enabled) return 'Sounds paused';
  return state.quiet ? 'Quiet (full-screen app)' : 'Listening across your apps';
}

function draw() {
  showVolume(state.settings.volume);
  $('listener-status').textContent = listenerStatus();
  // The top bar's badge says where the sound is made, or that nothing can sound.
  const silent = Boolean(bridge) && !state.output;
  $('output-badge').classList.toggle('badge-silent', silent);
  $('output-badge-text').textContent = silent ? 'No audio output' : 'On-device';
}

export function mountVolume() {
  const slider = $('volume');
  slider.addEventListener('input', () => {
    state.settings.volume = Number(slider.value);
    showVolume(state.settings.volume);
  });
  slider.addEventListener('change', () => {
    // One sample key per change, played once the save is through: native
    // playback takes the volume from its own settings, which must be the new ones.
    update({ volume: Number(slider.value) })
      .catch(() => {})
      .then(() => strike('key', false, true));
  });
  addView(draw);
}
