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
    play: (sound, kind, up) => call('play_sound', { sound, kind, up }),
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
  };

  Object.defineProperty(window, 'plinkmoor', { value: Object.freeze(plinkmoor), enumerable: true });
})();
