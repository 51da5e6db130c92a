// The desktop shell's script interface, injected before the page's own
// scripts run: `invoke` calls a native command over the command channel and
// `listen` subscribes to native events. ui/bridge.js wraps it for the page.
(() => {
  'use strict';

  const channel = 'ipc://localhost/';
  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextId = 1;

  const isRaw = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  // Resolves with the command's JSON answer; rejects with an Error whose
  // message is the native error text, unchanged.
  async function invoke(command, args = {}, options = {}) {
    const raw = isRaw(args);
    const headers = new Headers(options.headers ?? {});
    headers.set('content-type', raw ? 'application/octet-stream' : 'application/json');
    const response = await fetch(channel + encodeURIComponent(command), {
      method: 'POST',
      headers,
      body: raw ? args : JSON.stringify(args ?? {}),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(text);
    return text === '' ? null : JSON.parse(text);
  }

  // Resolves with a function that removes the subscription. Handlers get the
  // envelope {event, id, payload}.
  async function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      listeners.get(event)?.delete(id);
    };
  }

  // Called by the native side with each event.
  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler({ event, id, payload });
      } catch (error) {
        // One failing listener must not silence the others.
        reportError(error);
      }
    }
  }

  Object.defineProperty(window, '__plinkmoorShell', {
    value: Object.freeze({ invoke, listen, deliver }),
  });
})();
