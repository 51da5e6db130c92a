// The user's switches: sounds on or paused in the top bar, and the Preferences
// view's toggles and its button to the tray.
import { showInfo } from './notices.js';
import { $, addView, bridge, state } from './page-state.js';
import { update } from './settings.js';

const TOGGLES = ['variation', 'release', 'startup', 'quietFullscreen'];
const TRAY_IN_PREVIEW = 'Tray controls are available in the desktop app.';

function draw() {
  const { settings } = state;
  $('enabled').setAttribute('aria-checked', String(Boolean(settings.enabled)));
  $('enabled-label').textContent = settings.enabled ? 'Sounds on' : 'Paused';
  for (const name of TOGGLES) $(name).checked = Boolean(settings[name]);
}

/** Launch at login cannot be changed here; `note`, when given, says why. */
export function disableStartup(note) {
  $('startup').disabled = true;
  if (note) $('startup-description').textContent = note;
}

export function mountPreferences() {
  $('enabled').addEventListener('click', () => update({ enabled: !state.settings.enabled }));
  for (const name of TOGGLES) {
    const toggle = $(name);
    toggle.addEventListener('change', () => update({ [name]: toggle.checked }));
  }
  $('hide').addEventListener('click', () => {
    if (bridge) bridge.hide().catch(() => {});
    else showInfo(TRAY_IN_PREVIEW);
  });
  addView(draw);
}
