// The desktop bridge: window.plinkmoor, the page's one door to the native
// half. It exists only inside the desktop program, where the shell's script
// interface is present; in a plain browser nothing is defined and the page
// runs as a preview. A classic script, loaded before the page's modules.
(() => {
  'use strict';

  const shell = window.__plinkmoorShell;
  if (!shell || typeof shell.invoke !== 'function' || typeof shell.listen !== 'function') return;

  // Native failures are plain texts; they reach the caller as the message.
  const failure = (value) => new Error(value instanceof Error ? value.message : String(value));

  async function call(command, args) {
    try {
      return await shell.invoke(command, args);
    } catch (value) {
      throw failure(value);
    }
  }

  // Hands the callback only the payload. The returned function waits until
  // the subscription is in place, then removes it.
  function subscribe(event, callback) {
    const subscription = shell.listen(event, (envelope) => callback(envelope.payload));
    return async () => {
      const unlisten = await subscription;
      unlisten();
    };
  }

  const plinkmoor = {
    getState: () => call('get_state'),
    update: (patch) => call('set_settings', { patch }),
    hide: () => call('hide_window'),
    // code: the W3C key code of a key typed on the page, so that a pack plays that key's own sound.
    play: (sound, kind, up, code) => call('play_sound', code ? { sound, kind, up, code } : { sound, kind, up }),
    audioStats: () => call('audio_stats'),
    openLink: (target) => call('open_link', { target }),
    onKey: (callback) => subscribe('keystroke', callback),
    onSettings: (callback) => subscribe('settings', callback),
    onError: (callback) => subscribe('app-error', callback),
    onQuiet: (callback) => subscribe('quiet', callback),
    // The native output was lost or opened: {available}.
    onAudioOutput: (callback) => subscribe('audio-output', callback),
    // A plain notice from the native half, e.g. that a settings file that
    // could not be read was kept as settings.json.bad.
    onNotice: (callback) => subscribe('notice', callback),
    // The user's own sounds after every change: {sounds: [user sound, ...]}.
    onUserSounds: (callback) => subscribe('user-sounds', callback),
    saveUserSound: (sound) => call('save_user_sound', { sound }),
    deleteUserSound: (id) => call('delete_user_sound', { id }),
    // A recipe {base, profile | formula} every key plays until it is let go (null).
    setDraft: (sound) => call('set_draft', { sound }),
    soundPicture: (sound, kind, up, columns) => call('sound_picture', { sound, kind, up, columns }),
    importSound: (text) => call('import_sound', { text }),
    exportSoundText: (id) => call('export_sound_text', { id }),
    // The window's own dialogs: the path or folder written, or null when cancelled.
    shareSound: (id) => call('share_sound', { id }),
    exportSoundWavs: (sound) => call('export_sound_wavs', { sound }),
    // Imported sound packs: the list after every change ([{id, name, keys, channels}]).
    onPacks: (callback) => subscribe('packs', callback),
    // {upload, done, total}: files of the pack decoded while pack_import runs.
    onPackImportProgress: (callback) => subscribe('pack-import-progress', callback),
    // One base64 chunk of a file of the pack being uploaded under the page's token.
    packUpload: (upload, name, data) => call('pack_upload', { upload, name, data }),
    packImport: (upload) => call('pack_import', { upload }),
    removePack: (id) => call('remove_pack', { id }),
  };

  Object.defineProperty(window, 'plinkmoor', { value: Object.freeze(plinkmoor), enumerable: true });
})();
