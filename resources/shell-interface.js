// The desktop shell's script interface, injected before the page's own
// scripts run: `invoke` calls a native command over the command channel and
// `listen` subscribes to native events. ui/bridge.js wraps it for the page.
//
// It runs in every frame it is given, and in each it first makes sure that a
// request to the channel carries its body as text or bytes, and says so with
// the header "x-body-form: bytes": WebKitGTK's UI process crashes reading a
// body backed by a Blob (a Blob, a File, FormData holding one) and cannot tell
// one apart before reading, so the channel reads no body without the header.
// fetch turns any body into bytes first; XMLHttpRequest and sendBeacon, which
// cannot wait for that, refuse anything but text, bytes and URLSearchParams
// with a plain text (and a beacon cannot carry the header at all).
(() => {
  'use strict';

  const channel = 'ipc://localhost/';
  const bodyForm = ['x-body-form', 'bytes'];
  const refusal = 'Commands are sent as text or bytes, not as a Blob, FormData or stream.';
  const send = window.fetch;
  const tag = (value) => Object.prototype.toString.call(value);

  const toChannel = (url) => {
    try {
      return new URL(url, document.baseURI).href.startsWith(channel);
    } catch {
      return false;
    }
  };

  // Held in memory as they are: what the UI process reads safely. Tags, not
  // instanceof, so that values made in another frame are recognised too.
  const plain = (body) =>
    body === null ||
    body === undefined ||
    typeof body === 'string' ||
    tag(body) === '[object ArrayBuffer]' ||
    ArrayBuffer.isView(body) ||
    tag(body) === '[object URLSearchParams]';

  // Every fetch of the frame, invoke's included; the body leaves as bytes.
  function fetchAsBytes(input, init) {
    let request;
    try {
      request = new Request(input, init);
    } catch (error) {
      return Promise.reject(error);
    }
    if (!toChannel(request.url) || request.method === 'GET' || request.method === 'HEAD') {
      return Reflect.apply(send, window, [request]);
    }
    // The request's own headers (its body's type included) stay as they are.
    const headers = new Headers(request.headers);
    headers.set(...bodyForm);
    return request
      .clone()
      .arrayBuffer()
      .then((bytes) => Reflect.apply(send, window, [request, { body: bytes, headers }]));
  }
  Object.defineProperty(window, 'fetch', { value: fetchAsBytes, writable: true, configurable: true });

  const targets = new WeakMap(); // XMLHttpRequest -> whether it was opened to the channel
  const open = XMLHttpRequest.prototype.open;
  const sendRequest = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (...args) {
    targets.set(this, toChannel(String(args[1])));
    return Reflect.apply(open, this, args);
  };
  XMLHttpRequest.prototype.send = function (body) {
    if (targets.get(this)) {
      if (!plain(body)) throw new TypeError(refusal);
      this.setRequestHeader(...bodyForm);
    }
    return Reflect.apply(sendRequest, this, arguments);
  };

  const beacon = Navigator.prototype.sendBeacon;
  Navigator.prototype.sendBeacon = function (url, body) {
    if (toChannel(String(url)) && !plain(body)) throw new TypeError(refusal);
    return Reflect.apply(beacon, this, arguments);
  };

  // The interface is the page's alone, in its top frame.
  if (window !== window.top) return;

  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextId = 1;

  const isRaw = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  // Resolves with the command's JSON answer; rejects with an Error whose
  // message is the native error text, unchanged.
  async function invoke(command, args = {}, options = {}) {
    const raw = isRaw(args);
    const headers = new Headers(options.headers ?? {});
    headers.set('content-type', raw ? 'application/octet-stream' : 'application/json');
    const response = await window.fetch(channel + encodeURIComponent(command), {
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
