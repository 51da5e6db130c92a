// Microsoft Edge WebView2 only: the Windows shell posts each native event as
// a web message {event, payload}; this hands it to the shell's script
// interface (shell-interface.js), which delivers it to the page's listeners.
(() => {
  'use strict';

  const webview = window.chrome?.webview;
  if (!webview) return;
  webview.addEventListener('message', (message) => {
    const { event, payload } = message.data ?? {};
    if (typeof event !== 'string') return;
    window.__plinkmoorShell?.deliver(event, payload);
  });
})();
