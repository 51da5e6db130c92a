// The page's start-up: mounts each part of the studio, then takes the settings
// from the native half through window.plinkmoor (bridge.js) or, without that
// object, runs as a browser preview that keeps its settings in page storage.
import { filter, markPrepared, mountLibrary } from './library.js';
import { mountNavigation, navigate } from './navigation.js';
import { messageOf, showNotice } from './notices.js';
import { audio, bridge, render, state } from './page-state.js';
import { listenToLocalKeys, playNativeKey } from './playing.js';
import { disableStartup, mountPreferences } from './preferences.js';
import { mountPreview } from './preview.js';
import { applySettings, storedPreviewSettings } from './settings.js';
import { prepareAll, prepareSelected } from './sounds.js';
import { mountStudio } from './studio.js';
import { mountVolume } from './volume.js';

const TEXT = {
  startFailed: 'Could not initialize Plinkmoor: ',
  notPackaged: 'Available in the packaged Windows app.',
};

async function startDesktop() {
  try {
    bridge.onKey(playNativeKey);
    bridge.onSettings(applySettings);
    bridge.onError((message) => showNotice(String(message)));
    const start = await bridge.getState();
    state.settings = start.settings;
    state.hookError = start.hookError ?? '';
    state.native = Boolean(start.nativeAudio);
    if (state.hookError) showNotice(state.hookError);
    if (!start.packaged) disableStartup(TEXT.notPackaged);
    await prepareSelected();
    prepareAll(markPrepared);
  } catch (failure) {
    showNotice(TEXT.startFailed + messageOf(failure));
  }
}

async function startPreview() {
  state.settings = storedPreviewSettings();
  disableStartup();
  // Browsers start audio only after a gesture; the first one wakes the player.
  document.addEventListener('pointerdown', () => audio.init().catch(() => {}), { once: true, capture: true });
  await prepareSelected();
  prepareAll(markPrepared);
}

async function main() {
  mountStudio();
  mountLibrary();
  mountVolume();
  mountPreview();
  mountPreferences();
  mountNavigation();
  listenToLocalKeys();
  await (bridge ? startDesktop() : startPreview());
  render();
  navigate('sounds');
  filter();
}

main();
