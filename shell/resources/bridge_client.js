// Publishes the command bridge as window.quillBridge before the page's own script runs.
// It is injected by the shell after Qt's qwebchannel.js, so QWebChannel is in scope here.
(function () {
  'use strict';
  // Published once per document, also when the shell has handed the script over twice.
  if (typeof qt === 'undefined' || !qt.webChannelTransport || window.quillBridge) {
    return;
  }
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;
  let connected;
  const host = new Promise(function (resolve) {
    connected = resolve;
  });

  new QWebChannel(qt.webChannelTransport, function (channel) {
    const object = channel.objects.quillHost;
    object.answered.connect(function (callId, ok, payload) {
      const call = pending.get(callId);
      if (!call) return;
      pending.delete(callId);
      const value = JSON.parse(payload);
      if (ok) call.resolve(value);
      else call.reject(value);
    });
    function deliver(name, value) {
      const set = handlers.get(name);
      if (!set || set.size === 0) return;
      for (const handler of Array.from(set)) {
        try {
          handler({ event: name, payload: value });
        } catch (error) {
          console.error(error);
        }
      }
    }
    object.pushed.connect(function (name, payload) {
      if (handlers.get(name)?.size) deliver(name, JSON.parse(payload));
    });
    // A stream's chunks come with their id and text as arguments of their own (no JSON to read
    // twice); every listener gets the same payload as for any other "sse-chunk".
    object.chunked.connect(function (id, chunk) {
      deliver('sse-chunk', { id: id, chunk: chunk });
    });
    connected(object);
  });

  function invoke(name, args) {
    return host.then(function (object) {
      return new Promise(function (resolve, reject) {
        const callId = nextCall++;
        pending.set(callId, { resolve: resolve, reject: reject });
        object.invoke(callId, String(name), JSON.stringify(args === undefined ? {} : args));
      });
    });
  }

  function listen(name, handler) {
    if (typeof handler !== 'function') {
      return Promise.reject('listen needs a handler function');
    }
    const key = String(name);
    let set = handlers.get(key);
    if (!set) {
      set = new Set();
      handlers.set(key, set);
    }
    // Each registration is its own entry, so the same function may listen twice.
    const entry = function (event) {
      handler(event);
    };
    set.add(entry);
    return host.then(function () {
      return function unlisten() {
        set.delete(entry);
      };
    });
  }

  Object.defineProperty(window, 'quillBridge', {
    value: Object.freeze({
      commands: Object.freeze({ invoke: invoke }),
      events: Object.freeze({ listen: listen }),
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
