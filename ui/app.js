// The page's start-up: mounts each part of the studio, then takes the settings
// from the native half through window.plinkmoor (bridge.js) or, without that
// object, runs as a browser preview that keeps its settings in page storage.
import { mountAsk } from './ask.js';
import { mountDesigner } from './designer.js';
import { mountImport } from './import.js';
import { filter, markPrepared, mountLibrary } from './library.js';
import { mountNavigation } from './navigation.js';
import { applyPacks, listenToPacks, mountPacks } from './packs.js';
import { messageOf, mountNotices, showError, showInfo } from './notices.js';
import { bridge, render, state } from './page-state.js';
import { listenToLocalKeys, playNativeKey, wakeAudioOnGesture } from './playing.js';
import { disableStartup, mountPreferences } from './preferences.js';
import { mountPreview } from './preview.js';
import { applySettings, storedPreviewSettings } from './settings.js';
import { prepareAll, prepareSelected } from './sounds.js';
import { mountStudio } from './studio.js';
import { applyUserSounds, loadPreviewSounds } from './user-sounds.js';
import { mountVolume } from './volume.js';

const TEXT = {
  startFailed: 'Could not initialize Plinkmoor: ',
  notPackaged: 'Available in the packaged Windows app.',
};

async function startDesktop() {
  try {
    bridge.onKey(playNativeKey);
    bridge.onSettings(applySettings);
    bridge.onError((message) => showError(String(message)));
    bridge.onNotice((message) => showInfo(String(message)));
    bridge.onUserSounds((payload) => applyUserSounds(payload?.sounds));
    listenToPacks();
    bridge.onQuiet((payload) => {
      state.quiet = Boolean(payload?.quiet);
      render();
    });
    bridge.onAudioOutput((payload) => {
      state.output = payload?.available !== false;
      render();
    });
    const start = await bridge.getState();
    state.userSounds = Array.isArray(start.userSounds) ? start.userSounds : [];
    applyPacks(start.packs);
    state.settings = start.settings;
    state.quiet = Boolean(start.quiet);
    state.hookError = start.hookError ?? '';
    // The native half renders and plays every sound; the page opens no live
    // audio at all (in WebKitGTK suspending, closing or resuming a context
    // after the audio server went away can block the page for good).
    state.output = start.audioOutput !== false;
    // A listener that hears only some apps works, and says how to hear every one.
    const hookMessage = state.hookError || (start.hookNotice ?? '');
    if (hookMessage) showError(hookMessage);
    if (start.settingsNotice) showInfo(start.settingsNotice);
    if (!start.packaged) disableStartup(TEXT.notPackaged);
    render();
    await prepareSelected();
    await prepareAll(markPrepared);
  } catch (failure) {
    showError(TEXT.startFailed + messageOf(failure));
    render();
  }
}

async function startPreview() {
  // The user's own sounds first: the stored settings may select one.
  loadPreviewSounds();
  state.settings = storedPreviewSettings();
  disableStartup();
  render();
  // A browser starts audio only after a gesture; sounds are prepared meanwhile.
  wakeAudioOnGesture();
  await prepareSelected();
  prepareAll(markPrepared);
}

// The studio shows and filters at once; preparing the sounds never moves the
// user away from a view they chose meanwhile.
function main() {
  mountNotices();
  mountStudio();
  mountLibrary();
  mountVolume();
  mountPreview();
  mountPreferences();
  mountNavigation();
  mountAsk();
  mountDesigner();
  mountImport();
  mountPacks();
  listenToLocalKeys();
  filter();
  if (bridge) startDesktop();
  else startPreview();
}

main();
